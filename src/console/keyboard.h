// The keyboard as the menus and the line editor see it.
#pragma once

#include <string>
#include <string_view>

namespace zolmar {

// The text of one key press: empty (no key waiting), one character, or 00h and a PC scan code.
using KeyText = std::string;

inline constexpr std::string_view kEsc = "\x1b";

class Keyboard {
 public:
  virtual ~Keyboard() = default;

  // One poll: the text of the next waiting key press, or the empty text. Never waits while the
  // keyboard is a terminal. Redirected input gives one byte per poll (waiting for it as a read
  // waits) and throws EndOfInput at its end.
  virtual KeyText PollKey() = 0;

  // Blocks until input may be there (or a pending lone Esc is due), using no CPU meanwhile.
  virtual void WaitForInput() = 0;

  // Throws away every key typed so far.
  virtual void DiscardTypeAhead() = 0;
};

// Polls until a key press arrives, waiting without CPU between polls.
inline KeyText WaitForKey(Keyboard& keyboard) {
  for (;;) {
    KeyText key = keyboard.PollKey();
    if (!key.empty()) return key;
    keyboard.WaitForInput();
  }
}

}  // namespace zolmar
