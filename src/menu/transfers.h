// The transfer choices: each builds one command line for one driver from literals, parameter
// values and the typed answer, runs it, and ends the run through its finish. The menus hold the
// rows (menus.cpp); this runs them.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "menu/copy_mode.h"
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

// When a choice clears the screen: before anything else, or once it has its answer, so that its
// prompt stands over the menu's screen.
enum class Clear { kFirst, kAfterAnswer };

// How the run ends after the command (finishes.h).
using Finish = void (*)(Session&);

// One transfer choice of a menu, everything about it. Rows name their fields; a field left out
// takes its default.
struct Choice {
  std::string_view prompt = {};  // empty: the choice asks nothing
  Clear clear = Clear::kFirst;
  Line line;
  Finish finish;
  // For a dsz choice: the sequence that runs instead of the line when dsz is to be given no
  // paths.
  std::optional<CopyModeSequence> copy_mode = std::nullopt;
};

// A key of the speed menu and the rate text it puts into the command line.
struct Rate {
  std::string_view key;
  std::string_view text;
};
using RateTable = std::array<Rate, 3>;

// One handler of the speed menu: the rates of its driver, and its command, which takes the rate
// text of the key pressed.
struct SpeedHandler {
  const RateTable& rates;
  std::string_view prompt = {};  // empty for a receive
  Line line;
};

void RunChoice(Session& session, const Choice& choice);
void RunSpeedHandler(Session& session, const SpeedHandler& handler, const Rate& rate);

}  // namespace zolmar
