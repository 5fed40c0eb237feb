// The keyboard of the terminal, or standard input when that is not a terminal.
//
// On the terminal, keys come from the one reader of the terminal, decoded into the PC's key
// texts, one key per poll in the order typed. Redirected standard input gives one byte per poll,
// undecoded, and then its end; a terminal that hangs up ends the input too.
#pragma once

#include "console/keyboard.h"
#include "console/terminal_input.h"

namespace zolmar {

class TerminalKeyboard : public Keyboard {
 public:
  // wake_fd: readable when a signal has asked for work (the screen takes it when it flushes);
  // -1 for none. Without a controlling terminal, a standard input that is a terminal is read.
  TerminalKeyboard(TerminalInput& input, int wake_fd);

  KeyPoll PollKey() override;
  // Blocks in poll() until a byte arrives, a signal has asked for work, or a lone Esc is due.
  void WaitForInput() override;
  // Drops the keys decoded or held, and what the terminal has not yet delivered. Redirected
  // input is left as it is: its bytes are the keys still to come, not keys typed too early.
  void DiscardTypeAhead() override;

 private:
  KeyPoll PollRedirected();

  TerminalInput& input_;
  int wake_fd_;
  bool redirected_;
  bool redirected_ended_ = false;  // redirected input has run out
};

}  // namespace zolmar
