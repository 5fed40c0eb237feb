// The control sequences the program sends, in one place, and which of them a terminal is sent:
// each function takes the terminal's profile and leaves out what the terminal does not take.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "console/terminal_geometry.h"
#include "console/terminal_profile.h"

namespace zolmar {

inline constexpr std::string_view kHideCursor = "\x1b[?25l";
inline constexpr std::string_view kShowCursor = "\x1b[?25h";
// With autowrap off, a character in the last column leaves the cursor there: the cell at row
// 25, column 80 can be written without the terminal scrolling.
inline constexpr std::string_view kAutowrapOff = "\x1b[?7l";
inline constexpr std::string_view kAutowrapOn = "\x1b[?7h";
// Scrolling over the whole terminal; this also puts the cursor home.
inline constexpr std::string_view kWholeScrollRegion = "\x1b[r";
// Where the cursor is (answered ESC [ row ; column R); every VT100 answers.
inline constexpr std::string_view kAskCursorPosition = "\x1b[6n";
// Origin mode off: this moves the cursor to the top left, so it is sent once the cursor's place is
// known or about to be set.
inline constexpr std::string_view kOriginModeReset = "\x1b[?6l";

// Moves the cursor (CUP); a row and column of 1 are left out, as the terminal takes them.
std::string CursorPositionSequence(TerminalPosition at);

// A cursor shape (DECSCUSR): 0 the terminal's default, 1 a blinking block, 3 a blinking
// underline...
std::string CursorShapeSequence(int shape);

// At the start: the cursor hidden, normal cursor keys (so that ESC O D can only be a key of its
// own), the keypad in application mode, the run's settings, and the question for the cursor
// shape.
std::string StartSequence(const TerminalProfile& profile);

// For the run: Alt keys as ESC and the key (metaSendsEscape, its setting saved first), the cursor
// in the PC's light grey. Sent at the start, and again after a stop.
std::string RunSettings(const TerminalProfile& profile);

// What a command may leave set that changes how the program's output or the user's keys are
// read, put back without moving the cursor (its position is asked for afterwards).
std::string ModesReset(const TerminalProfile& profile);

// After a command, once the terminal is the program's again: the cursor hidden and the keypad in
// application mode.
std::string TakeBackSequence(const TerminalProfile& profile);

// Before a command: the keypad numeric again, the cursor in the shape given (none: as it is) and
// shown.
std::string HandOverSequence(const TerminalProfile& profile, std::optional<int> cursor_shape);

// The end: the modes reset, default colours, autowrap, the cursor shape given, the numeric
// keypad, the cursor shown, the run's settings put back.
std::string EndSequence(const TerminalProfile& profile, std::optional<int> cursor_shape);

}  // namespace zolmar
