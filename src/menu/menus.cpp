#include "menu/menus.h"

#include <functional>
#include <string_view>
#include <vector>

#include "console/screen_image.h"
#include "menu/finishes.h"
#include "menu/transfers.h"

namespace zolmar {
namespace {

struct MenuKey {
  std::string_view key;
  std::function<void(Session&)> target;
};

struct Menu {
  std::string_view image;
  std::vector<MenuKey> keys;  // in the order they are tested
  std::function<void(Session&)> on_esc;
};

void OpenMenu(Session& session, const Menu& menu);

// What a key leads to: another menu, a transfer choice, or the speed menu of a handler.
std::function<void(Session&)> Next(const Menu& (*menu)()) {
  return [menu](Session& s) { OpenMenu(s, menu()); };
}

std::function<void(Session&)> Run(const Choice& choice) {
  return [&choice](Session& s) { RunChoice(s, choice); };
}

// Every speed handler shares the speed menu's screen; its keys are the rows of the handler's
// rates, and the handlers differ in their command. Esc leaves the speed menu as it leaves the
// SingleFileMenu: three beeps, no transfer.
std::function<void(Session&)> Speed(const SpeedHandler& handler) {
  return [&handler](Session& s) {
    Menu menu{"rate.bsv", {}, BeepFinish};
    for (const Rate& rate : handler.rates) {
      menu.keys.push_back({rate.key, [&handler, &rate](Session& session) {
                             RunSpeedHandler(session, handler, rate);
                           }});
    }
    OpenMenu(s, menu);
  };
}

using enum Value;
using enum Direction;

constexpr RateTable kSuperkRates = {{{"1", " s1200"}, {"2", " s2400"}, {"3", " s9600"}}};
constexpr RateTable kMlinkRates = {
    {{"1", " speed 1200"}, {"2", " speed 2400"}, {"3", " speed 9600"}}};

// The jmodem choices end without a beep.
const Choice kJmodemSend{
    .prompt = kFilenamePrompt, .line = {"jmodem s", kPort, kFileAnswer}, .finish = QuietFinish};
const Choice kJmodemReceive{.prompt = kFilenamePrompt,
                            .line = {"jmodem r", kPort, kReceivePath, kFileAnswer},
                            .finish = QuietFinish};
const SpeedHandler kSuperkSend{.rates = kSuperkRates,
                               .prompt = kFilenamePrompt,
                               .line = {"superk p", kPort, kRateText, " m ss f ", kFileAnswer}};
const SpeedHandler kSuperkReceive{
    .rates = kSuperkRates,
    .prompt = kFilenamePrompt,
    .line = {"superk p", kPort, kRateText, " m rs f ", kReceivePath, kFileAnswer}};

// The cmodem choices end without a beep, every other BatchMenu choice with three. The lynx and
// cmodem sends ask over the BatchMenu's screen and clear it once they have the names.
const Choice kLynxBatchReceive{.line = {"lynx r ", "/", kPort, " /s ", kReceivePath},
                               .finish = BeepFinish};
const Choice kLynxBatchSend{.prompt = kFilenamesPrompt,
                            .clear = Clear::kAfterAnswer,
                            .line = {"lynx s /", kPort, " /s ", kFileAnswer},
                            .finish = BeepFinish};
const Choice kDszRz{.line = {"dsz port ", kPort, " rz ", kReceivePath},
                    .finish = BeepFinish,
                    .copy_mode = CopyModeSequence{kReceive, " rz", "DSZ.COM"}};
const Choice kDszSz{.prompt = kFilenamesPrompt,
                    .line = {"dsz port ", kPort, " sz ", kFileAnswer},
                    .finish = BeepFinish,
                    .copy_mode = CopyModeSequence{kSend, " sz "}};
const Choice kCmodemReceive{.line = {"cmodem /port=", kPort, " /rx ", kReceivePath},
                            .finish = QuietFinish};
const Choice kCmodemSend{.prompt = kFilenamesPrompt,
                         .clear = Clear::kAfterAnswer,
                         .line = {"cmodem /port=", kPort, " /tx ", kFileAnswer},
                         .finish = QuietFinish};
const Choice kDszRbG{.line = {"dsz port ", kPort, " rb -g ", kReceivePath},
                     .finish = BeepFinish,
                     .copy_mode = CopyModeSequence{kReceive, " rb -g"}};
const Choice kDszSb{.prompt = kFilenamesPrompt,
                    .line = {"dsz port ", kPort, " sb ", kFileAnswer},
                    .finish = BeepFinish,
                    .copy_mode = CopyModeSequence{kSend, " sb "}};
const SpeedHandler kMlinkReceive{.rates = kMlinkRates,
                                 .line = {"mlink16 port", kPort, kRateText, " rm ", kReceivePath}};
const SpeedHandler kMlinkSend{.rates = kMlinkRates,
                              .prompt = kFilenamesPrompt,
                              .line = {"mlink16 port", kPort, kRateText, " sm ", kFileAnswer}};
const SpeedHandler kSuperkRsb{.rates = kSuperkRates,
                              .line = {"superk p", kPort, kRateText, " m rsb f ", kReceivePath}};
const SpeedHandler kSuperkSsb{.rates = kSuperkRates,
                              .prompt = kFilenamesPrompt,
                              .line = {"superk p", kPort, kRateText, " m ssb f ", kFileAnswer}};
const SpeedHandler kSuperkRjb{.rates = kSuperkRates,
                              .line = {"superk p", kPort, kRateText, " m rjb f ", kReceivePath}};
const SpeedHandler kSuperkSjb{.rates = kSuperkRates,
                              .prompt = kFilenamesPrompt,
                              .line = {"superk p", kPort, kRateText, " m sjb f ", kFileAnswer}};

// The RecoveryMenu's choices end without a beep.
const Choice kLynxRecovery{.line = {"lynx r /", kPort, " /r ", "/s ", kReceivePath},
                           .finish = QuietFinish};
const Choice kDszRecovery{.line = {"dsz port ", kPort, " rz ", "-r ", kReceivePath},
                          .finish = QuietFinish,
                          .copy_mode = CopyModeSequence{kReceive, " rz -r"}};

const Menu& SingleFileMenu() {
  static const Menu menu = {
      "single.bsv",
      {{"b", Run(kJmodemSend)},
       {"a", Run(kJmodemReceive)},
       {"d", Speed(kSuperkSend)},
       {"c", Speed(kSuperkReceive)},
       {"B", Run(kJmodemSend)},
       {"A", Run(kJmodemReceive)},
       {"D", Speed(kSuperkSend)},
       {"C", Speed(kSuperkReceive)}},
      BeepFinish,  // Esc: three beeps, no transfer
  };
  return menu;
}

const Menu& BatchMenu() {
  static const Menu menu = {
      "batch.bsv",
      {{"0", Run(kLynxBatchReceive)},
       {"1", Run(kLynxBatchSend)},
       {"2", Speed(kMlinkReceive)},
       {"3", Speed(kMlinkSend)},
       {"4", Speed(kSuperkRsb)},
       {"5", Speed(kSuperkSsb)},
       {"6", Speed(kSuperkRjb)},
       {"7", Speed(kSuperkSjb)},
       {"8", Run(kDszRz)},
       {"9", Run(kDszSz)},
       {"A", Run(kCmodemReceive)},
       {"B", Run(kCmodemSend)},
       {"a", Run(kCmodemReceive)},
       {"b", Run(kCmodemSend)},
       {"C", Run(kDszRbG)},
       {"D", Run(kDszSb)},
       {"c", Run(kDszRbG)},
       {"d", Run(kDszSb)}},
      BeepFinish,  // Esc: three beeps, no transfer
  };
  return menu;
}

const Menu& RecoveryMenu() {
  static const Menu menu = {
      "recovr.bsv",
      {{"1", Run(kLynxRecovery)}, {"2", Run(kDszRecovery)}},
      // Esc leaves the recovery menu as it leaves the SingleFileMenu: three beeps, no transfer.
      BeepFinish,
  };
  return menu;
}

const Menu& TransferTypeMenu() {
  static const Menu menu = {
      "TTYPE.BSV",
      {
          {"S", Next(SingleFileMenu)},
          {"s", Next(SingleFileMenu)},
          {"B", Next(BatchMenu)},
          {"b", Next(BatchMenu)},
          {"F", Next(RecoveryMenu)},
          {"f", Next(RecoveryMenu)},
      },
      // Esc opens the SingleFileMenu, exactly as "S" does.
      Next(SingleFileMenu),
  };
  return menu;
}

// Waits until a listed key or Esc arrives; other keys are dropped. A menu that waits uses no CPU,
// yet answers each key as a busy poll would. When input ends (redirected input has run out, or
// the terminal has hung up) the menu returns without a choice: every menu is the last thing its
// caller does, so the run then ends normally with nothing more done.
void RunMenuLoop(Session& session, const Menu& menu) {
  for (;;) {
    KeyPoll polled = WaitForKey(session.screen, session.keyboard);
    if (polled.ended()) return;
    const KeyText& key = polled.key;
    for (const auto& entry : menu.keys) {
      if (key == entry.key) return entry.target(session);
    }
    if (key == kEsc) return menu.on_esc(session);
  }
}

void OpenMenu(Session& session, const Menu& menu) {
  session.screen.Clear();
  ShowScreenImage(session.screen, session.file_system, menu.image);
  RunMenuLoop(session, menu);
}

}  // namespace

void StartRun(Session& session) {
  session.screen.Clear();
  session.screen.Flush();
  session.parameters = ReadParameterFile(session.file_system);
  // The first image is drawn on the screen cleared at the start, without a second clear.
  ShowScreenImage(session.screen, session.file_system, TransferTypeMenu().image);
  RunMenuLoop(session, TransferTypeMenu());
}

}  // namespace zolmar
