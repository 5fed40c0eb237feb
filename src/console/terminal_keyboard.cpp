#include "console/terminal_keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace zolmar {

TerminalKeyboard::TerminalKeyboard(TerminalInput& input, int wake_fd)
    : input_(input), wake_fd_(wake_fd), redirected_(!::isatty(STDIN_FILENO)) {
  // Keys come from the controlling terminal, even when standard input is another terminal.
  if (!redirected_ && !input_.attached()) input_.Attach(STDIN_FILENO, 0x7F);
}

KeyPoll TerminalKeyboard::PollKey() {
  if (redirected_) return PollRedirected();
  if (!input_.HasKey()) input_.ReadAvailable();
  // After a hang-up no byte can complete what the decoder holds.
  if (!input_.HasKey() && input_.Pending() &&
      (input_.ended() || input_.EscapeTimeLeft().count() <= 0)) {
    input_.Timeout();
  }
  if (auto key = input_.NextKey()) return KeyPoll::Key(std::move(*key));
  return input_.ended() ? KeyPoll::Ended() : KeyPoll::None();
}

KeyPoll TerminalKeyboard::PollRedirected() {
  for (;;) {
    if (redirected_ended_) return KeyPoll::Ended();
    // Readable also at the end of a pipe or file, where the read then gives nothing.
    pollfd ready{STDIN_FILENO, POLLIN, 0};
    if (::poll(&ready, 1, 0) <= 0) return KeyPoll::None();
    char byte = 0;
    ssize_t got = ::read(STDIN_FILENO, &byte, 1);
    if (got == 1) return KeyPoll::Key(KeyText(1, byte));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return KeyPoll::None();
    redirected_ended_ = true;
  }
}

void TerminalKeyboard::WaitForInput() {
  int key_fd = redirected_ ? STDIN_FILENO : input_.fd();
  int timeout = -1;
  if (redirected_) {
    // Waits as a read would, but a signal's request (a resize) ends the wait too, so that the
    // screen draws again meanwhile.
    if (redirected_ended_) return;
  } else {
    if (input_.HasKey() || input_.ended()) return;
    if (input_.Pending()) {
      auto left = input_.EscapeTimeLeft();
      if (left.count() <= 0) {
        input_.Timeout();
        return;
      }
      timeout = static_cast<int>(left.count());
    }
  }
  pollfd ready[2] = {{key_fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  int events = ::poll(ready, wake_fd_ >= 0 ? 2 : 1, timeout);
  if (redirected_) {
    if (events < 0 && errno != EINTR) redirected_ended_ = true;
    return;
  }
  if (events == 0 && input_.Pending()) input_.Timeout();
  // A terminal that has hung up would wake every poll at once: the run ends as at the end of
  // redirected input.
  if (events > 0 && (ready[0].revents & (POLLHUP | POLLERR | POLLNVAL)) &&
      !(ready[0].revents & POLLIN)) {
    input_.MarkEnded();
  }
}

void TerminalKeyboard::DiscardTypeAhead() {
  if (!redirected_) input_.DiscardTypeAhead();
}

}  // namespace zolmar
