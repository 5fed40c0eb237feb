// The keyboard as the menus and the line editor see it.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace zolmar {

// The text of one key press: one character, or 00h and a PC scan code.
using KeyText = std::string;

inline constexpr std::string_view kEsc = "\x1b";

// What one poll of the keyboard found. The end of input is a value, not an error: at a menu it
// ends the run normally, in line input it is a failure of its own, and after a failure report it
// only means that nobody is left to press a key.
enum class KeyResult {
  kKey,    // a key press
  kNone,   // nothing yet
  kEnded,  // redirected input has run out, or the terminal has hung up; every later poll says so
};

struct KeyPoll {
  KeyResult result = KeyResult::kNone;
  KeyText key;  // the key's text when result is kKey, else empty

  static KeyPoll Key(KeyText text) { return {KeyResult::kKey, std::move(text)}; }
  static KeyPoll None() { return {}; }
  static KeyPoll Ended() { return {KeyResult::kEnded, {}}; }
  bool has_key() const { return result == KeyResult::kKey; }
  bool ended() const { return result == KeyResult::kEnded; }
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;

  // One poll: the next waiting key press, nothing, or the end of input. Never waits. Redirected
  // input gives one byte per poll.
  virtual KeyPoll PollKey() = 0;

  // Blocks until input may be there (or a pending lone Esc is due, or input has ended), using no
  // CPU meanwhile.
  virtual void WaitForInput() = 0;

  // Throws away every key typed so far.
  virtual void DiscardTypeAhead() = 0;
};

class Screen;

// The one wait for a key: polls, and while nothing has come presents the screen (which draws
// again what a signal asked for), then waits without CPU; until a key press arrives or input
// ends. Keys typed ahead are taken without a frame drawn between them.
KeyPoll WaitForKey(Screen& screen, Keyboard& keyboard);

}  // namespace zolmar
