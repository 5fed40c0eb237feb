// While a command runs, Ctrl-C and Ctrl-\ are the command's business: the program that waits for
// it ignores SIGINT and SIGQUIT, and puts back the dispositions it had when the wait is over.
#pragma once

#include <signal.h>

#include <vector>

namespace zolmar {

class InterruptsIgnored {
 public:
  InterruptsIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &saved_interrupt_);
    ::sigaction(SIGQUIT, &ignore, &saved_quit_);
  }
  ~InterruptsIgnored() { Restore(); }
  InterruptsIgnored(const InterruptsIgnored&) = delete;
  InterruptsIgnored& operator=(const InterruptsIgnored&) = delete;

  // Puts the saved dispositions back.
  void Restore() const {
    ::sigaction(SIGINT, &saved_interrupt_, nullptr);
    ::sigaction(SIGQUIT, &saved_quit_, nullptr);
  }

  // The two signals whose saved disposition was the default, for a command started meanwhile:
  // it gets back what this program had (one started with Ctrl-C ignored passes that on).
  std::vector<int> DefaultBefore() const {
    std::vector<int> defaults;
    if (saved_interrupt_.sa_handler == SIG_DFL) defaults.push_back(SIGINT);
    if (saved_quit_.sa_handler == SIG_DFL) defaults.push_back(SIGQUIT);
    return defaults;
  }

 private:
  struct sigaction saved_interrupt_ {};
  struct sigaction saved_quit_ {};
};

}  // namespace zolmar
