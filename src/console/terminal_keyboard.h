// The keyboard of the terminal, or standard input when that is not a terminal.
#pragma once

#include "console/keyboard.h"
#include "console/terminal.h"

namespace zolmar {

class TerminalKeyboard : public Keyboard {
 public:
  explicit TerminalKeyboard(TerminalGuard& guard);
  KeyText PollKey() override;
  void WaitForInput() override;
  void DiscardTypeAhead() override {}
  bool IsRedirected() const override { return redirected_; }

 private:
  TerminalGuard& guard_;
  bool redirected_;
};

}  // namespace zolmar
