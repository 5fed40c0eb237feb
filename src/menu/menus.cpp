#include "menu/menus.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen_image.h"
#include "menu/finishes.h"
#include "menu/transfers.h"

namespace zolmar {
namespace {

struct MenuKey {
  std::string_view key;
  std::function<void(Session&, std::string_view key)> target;
};

struct Menu {
  std::string_view image;
  std::vector<MenuKey> keys;  // in the order they are tested
  std::function<void(Session&)> on_esc;
  KeyText Session::*kept_key = nullptr;  // where the menu keeps its latest key, if anywhere
};

void OpenMenu(Session& session, const Menu& menu);
const Menu& SingleFileMenu();
const Menu& BatchMenu();
const Menu& RecoveryMenu();

// Every speed handler shares the speed menu's screen and keys; they differ in their command.
void OpenSpeedMenu(Session& session, std::string the_opener) {
  auto pick = [opened_by = std::move(the_opener)](Session& s, std::string_view speed_key) {
    SpeedChoice(s, opened_by, speed_key);
  };
  // Esc leaves the speed menu as it leaves the SingleFileMenu: three beeps, no transfer.
  OpenMenu(session, Menu{"rate.bsv", {{"1", pick}, {"2", pick}, {"3", pick}}, BeepFinish});
}

const Menu& TransferTypeMenu() {
  static const Menu menu = {
      "TTYPE.BSV",
      {
          {"S", [](Session& s, std::string_view) { OpenMenu(s, SingleFileMenu()); }},
          {"s", [](Session& s, std::string_view) { OpenMenu(s, SingleFileMenu()); }},
          {"B", [](Session& s, std::string_view) { OpenMenu(s, BatchMenu()); }},
          {"b", [](Session& s, std::string_view) { OpenMenu(s, BatchMenu()); }},
          {"F", [](Session& s, std::string_view) { OpenMenu(s, RecoveryMenu()); }},
          {"f", [](Session& s, std::string_view) { OpenMenu(s, RecoveryMenu()); }},
      },
      // Esc opens the SingleFileMenu, exactly as "S" does.
      [](Session& s) { OpenMenu(s, SingleFileMenu()); },
  };
  return menu;
}

const Menu& SingleFileMenu() {
  static const auto kChoice = [](Session& s, std::string_view key) { SingleFileChoice(s, key); };
  static const auto kSpeedSend = [](Session& s, std::string_view) { OpenSpeedMenu(s, "single d"); };
  static const auto kSpeedReceive = [](Session& s, std::string_view) {
    OpenSpeedMenu(s, "single c");
  };
  static const Menu menu = {
      "single.bsv",
      {{"b", kChoice}, {"a", kChoice}, {"d", kSpeedSend}, {"c", kSpeedReceive},
       {"B", kChoice}, {"A", kChoice}, {"D", kSpeedSend}, {"C", kSpeedReceive}},
      SingleFileExit,
      &Session::single_file_key,
  };
  return menu;
}

const Menu& BatchMenu() {
  static const auto kChoice = [](Session& s, std::string_view key) { BatchChoice(s, key); };
  static const auto kSpeed = [](Session& s, std::string_view key) {
    OpenSpeedMenu(s, "batch " + std::string(key));
  };
  static const Menu menu = {
      "batch.bsv",
      {{"0", kChoice}, {"1", kChoice}, {"2", kSpeed},  {"3", kSpeed},  {"4", kSpeed},
       {"5", kSpeed},  {"6", kSpeed},  {"7", kSpeed},  {"8", kChoice}, {"9", kChoice},
       {"A", kChoice}, {"B", kChoice}, {"a", kChoice}, {"b", kChoice}, {"C", kChoice},
       {"D", kChoice}, {"c", kChoice}, {"d", kChoice}},
      BatchExit,
      &Session::batch_key,
  };
  return menu;
}

const Menu& RecoveryMenu() {
  static const auto kChoice = [](Session& s, std::string_view key) { RecoveryChoice(s, key); };
  static const Menu menu = {
      "recovr.bsv",
      {{"1", kChoice}, {"2", kChoice}},
      // Esc leaves the recovery menu as it leaves the SingleFileMenu: three beeps, no transfer.
      BeepFinish,
  };
  return menu;
}

// Polls until a listed key or Esc arrives. While no key is waiting it sleeps in the keyboard's
// wait: a menu that waits uses no CPU, yet answers each key as a busy poll would.
void RunMenuLoop(Session& session, const Menu& menu) {
  for (;;) {
    KeyText key = session.keyboard.PollKey();
    if (menu.kept_key) session.*menu.kept_key = key;
    for (const auto& entry : menu.keys) {
      if (key == entry.key) return entry.target(session, key);
    }
    if (key == kEsc) return menu.on_esc(session);
    if (key.empty()) {
      session.screen.Flush();
      session.keyboard.WaitForInput();
    }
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
