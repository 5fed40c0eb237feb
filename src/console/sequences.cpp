#include "console/sequences.h"

namespace zolmar {
namespace {

// Keypad Enter sends ESC O M, told apart from Ctrl+J (tmux sends 0Ah for it otherwise).
constexpr std::string_view kApplicationKeypad = "\x1b=";
constexpr std::string_view kNumericKeypad = "\x1b>";
// Normal cursor keys (DECCKM off): Left is ESC [ D, and ESC O D is PuTTY's Ctrl+Left.
constexpr std::string_view kNormalCursorKeys = "\x1b[?1l";
// Which cursor shape the terminal has (DECRQSS for DECSCUSR), then its device attributes, which
// every terminal answers after the answers to what was asked before.
constexpr std::string_view kAskCursorShape = "\x1bP$q q\x1b\\\x1b[c";
constexpr std::string_view kMetaSendsEscape = "\x1b[?1036s\x1b[?1036h";
constexpr std::string_view kMetaSendsEscapeRestore = "\x1b[?1036r";
// The PC's light grey, visible on a terminal whose own colours are black on white.
constexpr std::string_view kCursorColour = "\x1b]12;rgb:aa/aa/aa\x1b\\";
constexpr std::string_view kCursorColourRestore = "\x1b]112\x1b\\";

}  // namespace

std::string CursorPositionSequence(TerminalPosition at) {
  std::string out = "\x1b[";
  if (at.row != 1 || at.column != 1) out += std::to_string(at.row);
  if (at.column != 1) {
    out += ';';
    out += std::to_string(at.column);
  }
  out += 'H';
  return out;
}

std::string CursorShapeSequence(int shape) { return "\x1b[" + std::to_string(shape) + " q"; }

std::string RunSettings(const TerminalProfile& profile) {
  std::string out;
  if (profile.meta_sends_escape) out += kMetaSendsEscape;
  if (profile.cursor_colour) out += kCursorColour;
  return out;
}

std::string StartSequence(const TerminalProfile& profile) {
  std::string out(kHideCursor);
  out += kNormalCursorKeys;
  if (profile.keypad_transmit) out += kApplicationKeypad;
  out += RunSettings(profile);
  if (profile.cursor_shapes) out += kAskCursorShape;
  return out;
}

std::string ModesReset(const TerminalProfile& profile) {
  std::string out;
  // The normal screen rather than the alternate one.
  if (profile.alternate_screen) out += "\x1b[?1047l";
  // Scrolling over the whole terminal (DECSC and DECRC keep the cursor where it is); the ASCII set
  // as G0, shifted in; replace mode; line feed without carriage return; the screen not reversed;
  // normal cursor keys. One mode a sequence: some terminals take only the first of a list.
  out +=
      "\x1b"
      "7\x1b[r\x1b"
      "8"
      "\x0f\x1b(B"
      "\x1b[4l\x1b[20l\x1b[?5l\x1b[?1l";
  // No mouse reports, no bracketed paste; a steady cursor, the terminal's normal one.
  if (profile.xterm_modes) {
    out +=
        "\x1b[?9l\x1b[?1000l\x1b[?1001l\x1b[?1002l\x1b[?1003l"
        "\x1b[?1005l\x1b[?1006l\x1b[?1015l\x1b[?1016l\x1b[?2004l";
  }
  if (profile.blink_reset) out += "\x1b[?12l";
  if (profile.keypad_transmit) out += kNumericKeypad;
  return out;
}

std::string TakeBackSequence(const TerminalProfile& profile) {
  std::string out(kHideCursor);
  if (profile.keypad_transmit) out += kApplicationKeypad;
  return out;
}

std::string HandOverSequence(const TerminalProfile& profile, std::optional<int> cursor_shape) {
  std::string out;
  if (cursor_shape && profile.cursor_shapes) out += CursorShapeSequence(*cursor_shape);
  if (profile.keypad_transmit) out += kNumericKeypad;
  out += kShowCursor;
  return out;
}

std::string EndSequence(const TerminalProfile& profile, std::optional<int> cursor_shape) {
  std::string out = ModesReset(profile);
  out += "\x1b[0m";
  out += kAutowrapOn;
  out += HandOverSequence(profile, cursor_shape);
  if (profile.meta_sends_escape) out += kMetaSendsEscapeRestore;
  if (profile.cursor_colour) out += kCursorColourRestore;
  return out;
}

}  // namespace zolmar
