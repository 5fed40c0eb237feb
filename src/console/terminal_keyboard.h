// The keyboard of the terminal, or standard input when that is not a terminal.
//
// On the terminal, bytes are read without waiting and decoded into the PC's key texts, one key
// per poll in the order typed. Redirected standard input gives one byte per poll, undecoded, and
// then its end; a terminal that hangs up ends the input too.
#pragma once

#include <chrono>

#include "console/key_decoder.h"
#include "console/keyboard.h"
#include "console/terminal.h"

namespace zolmar {

class TerminalKeyboard : public Keyboard {
 public:
  explicit TerminalKeyboard(TerminalGuard& guard);

  KeyPoll PollKey() override;
  // Blocks in poll() until a byte arrives, a signal has asked for work (which the screen takes
  // when it flushes), or a lone Esc is due.
  void WaitForInput() override;
  // Drops the keys decoded or held, and what the terminal has not yet delivered. Redirected
  // input is left as it is: its bytes are the keys still to come, not keys typed too early.
  void DiscardTypeAhead() override;

 private:
  KeyPoll PollRedirected();
  // Reads what the terminal has, without waiting, into the decoder.
  void ReadAvailable();
  std::chrono::milliseconds EscapeTimeLeft() const;

  TerminalGuard& guard_;
  bool redirected_;
  int key_fd_;
  KeyDecoder& decoder_;  // the guard's: the one queue of what the terminal sent
  bool ended_ = false;   // redirected input has run out, or the terminal has hung up
};

}  // namespace zolmar
