#include "console/terminal_screen.h"

#include <unistd.h>

namespace zolmar {

void TerminalScreen::Beep() {
  Screen::Beep();
  Flush();
  // A beep is one BEL on standard output, wherever that goes.
  [[maybe_unused]] auto written = ::write(STDOUT_FILENO, "\a", 1);
}

}  // namespace zolmar
