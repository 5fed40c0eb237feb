#include "menu/menus.h"

#include <functional>
#include <string_view>
#include <vector>

#include "console/screen_image.h"
#include "menu/copy_mode.h"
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

// Every speed handler shares the speed menu's screen and keys; they differ in their command.
// Esc leaves the speed menu as it leaves the SingleFileMenu: three beeps, no transfer.
std::function<void(Session&)> Speed(const SpeedHandler& handler) {
  return [&handler](Session& s) {
    auto pick = [&handler](std::string_view speed_key) {
      return
          [&handler, speed_key](Session& session) { RunSpeedHandler(session, handler, speed_key); };
    };
    OpenMenu(s,
             Menu{"rate.bsv", {{"1", pick("1")}, {"2", pick("2")}, {"3", pick("3")}}, BeepFinish});
  };
}

// The sequences of the dsz choices when dsz is to be given no paths.
void ReceiveRz(Session& s) { CopyModeReceive(s, " rz", "DSZ.COM"); }
void ReceiveRbG(Session& s) { CopyModeReceive(s, " rb -g", "dsz.com"); }
void ReceiveRzR(Session& s) { CopyModeReceive(s, " rz -r", "dsz.com"); }
void SendSz(Session& s) { CopyModeSend(s, " sz "); }
void SendSb(Session& s) { CopyModeSend(s, " sb "); }

using enum Value;

// The jmodem choices end without a beep.
const Choice kJmodemSend{kFilenamePrompt, false, {"jmodem s", kPort, kFileAnswer}, QuietFinish};
const Choice kJmodemReceive{
    kFilenamePrompt, false, {"jmodem r", kPort, kReceivePath, kFileAnswer}, QuietFinish};
const SpeedHandler kSuperkSend{
    true, kFilenamePrompt, {"superk p", kPort, kRateText, " m ss f ", kFileAnswer}};
const SpeedHandler kSuperkReceive{
    true, kFilenamePrompt, {"superk p", kPort, kRateText, " m rs f ", kReceivePath, kFileAnswer}};

// The cmodem choices end without a beep, every other BatchMenu choice with three.
const Choice kLynxBatchReceive{
    "", false, {"lynx r ", "/", kPort, " /s ", kReceivePath}, BeepFinish};
const Choice kLynxBatchSend{
    kFilenamesPrompt, true, {"lynx s /", kPort, " /s ", kFileAnswer}, BeepFinish};
const Choice kDszRz{"", false, {"dsz port ", kPort, " rz ", kReceivePath}, BeepFinish, ReceiveRz};
const Choice kDszSz{
    kFilenamesPrompt, false, {"dsz port ", kPort, " sz ", kFileAnswer}, BeepFinish, SendSz};
const Choice kCmodemReceive{
    "", false, {"cmodem /port=", kPort, " /rx ", kReceivePath}, QuietFinish};
const Choice kCmodemSend{
    kFilenamesPrompt, true, {"cmodem /port=", kPort, " /tx ", kFileAnswer}, QuietFinish};
const Choice kDszRbG{
    "", false, {"dsz port ", kPort, " rb -g ", kReceivePath}, BeepFinish, ReceiveRbG};
const Choice kDszSb{
    kFilenamesPrompt, false, {"dsz port ", kPort, " sb ", kFileAnswer}, BeepFinish, SendSb};
const SpeedHandler kMlinkReceive{
    false, "", {"mlink16 port", kPort, kRateText, " rm ", kReceivePath}};
const SpeedHandler kMlinkSend{
    false, kFilenamesPrompt, {"mlink16 port", kPort, kRateText, " sm ", kFileAnswer}};
const SpeedHandler kSuperkRsb{true, "", {"superk p", kPort, kRateText, " m rsb f ", kReceivePath}};
const SpeedHandler kSuperkSsb{
    true, kFilenamesPrompt, {"superk p", kPort, kRateText, " m ssb f ", kFileAnswer}};
const SpeedHandler kSuperkRjb{true, "", {"superk p", kPort, kRateText, " m rjb f ", kReceivePath}};
const SpeedHandler kSuperkSjb{
    true, kFilenamesPrompt, {"superk p", kPort, kRateText, " m sjb f ", kFileAnswer}};

// The RecoveryMenu's choices end without a beep.
const Choice kLynxRecovery{
    "", false, {"lynx r /", kPort, " /r ", "/s ", kReceivePath}, QuietFinish};
const Choice kDszRecovery{
    "", false, {"dsz port ", kPort, " rz ", "-r ", kReceivePath}, QuietFinish, ReceiveRzR};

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
