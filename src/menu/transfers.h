// The transfer choices: each builds one command line for one driver from literals, parameter
// values and the typed answer, runs it, and ends the run through its finish. The menus hold the
// rows (menus.cpp); this runs them.
#pragma once

#include <string_view>
#include <vector>

#include "menu/session.h"

namespace zolmar {

// What goes into a command line: a literal, or one of the values of the run.
enum class Value { kLiteral, kPort, kReceivePath, kFileAnswer, kRateText };

struct Piece {
  constexpr Piece(const char* text) : literal(text) {}  // NOLINT: literals read as pieces
  constexpr Piece(Value v) : value(v) {}                // NOLINT
  std::string_view literal;
  Value value = Value::kLiteral;
};

using Line = std::vector<Piece>;

inline constexpr std::string_view kFilenamePrompt = "Filename";
inline constexpr std::string_view kFilenamesPrompt = "Filename(s)";

// One transfer choice of a menu, everything about it.
struct Choice {
  std::string_view prompt;   // empty: the choice asks nothing
  bool prompt_before_clear;  // the prompt stands over the menu, the clear comes after it
  Line line;
  void (*finish)(Session&);  // after the command
  // For a dsz choice: the sequence that runs instead of the line when dsz is to be given no
  // paths (copy_mode.h); nullptr for every other choice.
  void (*copy_mode)(Session&) = nullptr;
};

// One handler of the speed menu: its command, with the rate text of the speed key.
struct SpeedHandler {
  bool superk;              // superk's rates, else mlink16's
  std::string_view prompt;  // empty for a receive
  Line line;
};

void RunChoice(Session& session, const Choice& choice);
// speed_key: "1", "2" or "3".
void RunSpeedHandler(Session& session, const SpeedHandler& handler, std::string_view speed_key);

}  // namespace zolmar
