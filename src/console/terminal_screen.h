// The console model presented on the terminal: Flush() draws what changed, a command gets the
// terminal in between, and what it left on the terminal is adopted afterwards.
#pragma once

#include "console/renderer.h"
#include "console/screen.h"
#include "console/terminal.h"

namespace zolmar {

class TerminalScreen : public Screen {
 public:
  // The profile says how the terminal takes colours, erases and moves.
  TerminalScreen(TerminalGuard& guard, const TerminalProfile& profile);
  // Draws what is left to draw, so the terminal ends showing the model.
  ~TerminalScreen() override;

  // Draws what is left to draw, then one BEL on standard output, wherever that goes.
  void Beep() override;
  void Flush() override;
  void HandOverForCommand() override;

 protected:
  void AdoptCommandOutput() override;

 private:
  TerminalGuard& guard_;
  Renderer renderer_;
  Palette palette_;  // the colours a command starts in are sent in it
};

}  // namespace zolmar
