// The transfer choices: each builds one command line for one driver from literals, parameter
// values and the typed answer, runs it, and ends the run through its finish.
#pragma once

#include <string_view>

#include "menu/session.h"

namespace zolmar {

// What goes into a command line: a literal, or one of the values of the run.
enum class Value { kLiteral, kPort, kReceivePath, kFileAnswer, kRateText };

struct Piece {
  constexpr Piece(const char* text) : literal(text) {}  // NOLINT: literals read as pieces
  constexpr Piece(Value v) : value(v) {}                 // NOLINT
  std::string_view literal;
  Value value = Value::kLiteral;
};

inline constexpr std::string_view kFilenamePrompt = "Filename";
inline constexpr std::string_view kFilenamesPrompt = "Filename(s)";

// The choices of the menus, by the menu key that starts them.
void SingleFileChoice(Session& session, std::string_view key);
void BatchChoice(Session& session, std::string_view key);
void RecoveryChoice(Session& session, std::string_view key);

// The speed handlers entered from the SingleFileMenu and the BatchMenu, by the key that opened
// the speed menu, and the speed key ("1", "2", "3").
void SpeedChoice(Session& session, std::string_view opened_by, std::string_view speed_key);

}  // namespace zolmar
