// The one owner of the terminal. Constructed first in main; on every way out (normal end,
// failure, signal, uncaught exception) the terminal is left exactly as it was found.
#pragma once

namespace zolmar {

class TerminalGuard {
 public:
  TerminalGuard();
  ~TerminalGuard();
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;

  // There is a controlling terminal to draw on and read keys from.
  bool has_terminal() const { return fd_ >= 0; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace zolmar
