#include "console/terminal_keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "system/failure.h"

namespace zolmar {

// Placeholder until the terminal is driven: standard input is read one byte per poll.
TerminalKeyboard::TerminalKeyboard(TerminalGuard& guard)
    : guard_(guard), redirected_(!::isatty(STDIN_FILENO)) {}

KeyText TerminalKeyboard::PollKey() {
  char byte = 0;
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, &byte, 1);
    if (n == 1) return KeyText(1, byte);
    if (n < 0 && errno == EINTR) continue;
    throw EndOfInput();
  }
}

void TerminalKeyboard::WaitForInput() {
  pollfd pfd{STDIN_FILENO, POLLIN, 0};
  ::poll(&pfd, 1, -1);
}

}  // namespace zolmar
