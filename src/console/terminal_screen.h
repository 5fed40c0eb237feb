// The console model presented on the terminal.
#pragma once

#include "console/screen.h"
#include "console/terminal.h"

namespace zolmar {

class TerminalScreen : public Screen {
 public:
  explicit TerminalScreen(TerminalGuard& guard) : guard_(guard) {}
  void Beep() override;
  void Flush() override {}

 private:
  TerminalGuard& guard_;
};

}  // namespace zolmar
