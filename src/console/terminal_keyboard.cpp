#include "console/terminal_keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "system/failure.h"

namespace zolmar {
namespace {

bool Readable(int fd) {
  pollfd ready{fd, POLLIN, 0};
  return ::poll(&ready, 1, 0) > 0;
}

}  // namespace

TerminalKeyboard::TerminalKeyboard(TerminalGuard& guard)
    : guard_(guard),
      redirected_(!::isatty(STDIN_FILENO)),
      // Keys come from the controlling terminal, even when standard input is another terminal.
      key_fd_(guard.has_terminal() ? guard.fd() : STDIN_FILENO),
      decoder_(guard.input()) {}

KeyPoll TerminalKeyboard::PollKey() {
  if (redirected_) return PollRedirected();
  if (!decoder_.HasKey() && !ended_) ReadAvailable();
  // After a hang-up no byte can complete what the decoder holds.
  if (!decoder_.HasKey() && decoder_.Pending() && (ended_ || EscapeTimeLeft().count() <= 0)) {
    decoder_.Timeout();
  }
  if (auto key = decoder_.Next()) return KeyPoll::Key(std::move(*key));
  return ended_ ? KeyPoll::Ended() : KeyPoll::None();
}

KeyPoll TerminalKeyboard::PollRedirected() {
  for (;;) {
    // Readable also at the end of a pipe or file, where the read then gives nothing.
    if (ended_ || !Readable(STDIN_FILENO)) return ended_ ? KeyPoll::Ended() : KeyPoll::None();
    char byte = 0;
    ssize_t got = ::read(STDIN_FILENO, &byte, 1);
    if (got == 1) return KeyPoll::Key(KeyText(1, byte));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return KeyPoll::None();
    ended_ = true;
  }
}

void TerminalKeyboard::ReadAvailable() {
  char buffer[256];
  while (Readable(key_fd_)) {
    ssize_t got = ::read(key_fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) break;
    // Readable yet nothing to read, or an error: the terminal has hung up.
    if (got <= 0) {
      ended_ = true;
      return;
    }
    guard_.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
    if (static_cast<std::size_t>(got) < sizeof buffer) break;
  }
}

std::chrono::milliseconds TerminalKeyboard::EscapeTimeLeft() const {
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - guard_.last_input());
  return kEscapeTimeout - waited;
}

void TerminalKeyboard::WaitForInput() {
  if (redirected_) {
    // Waits as a read would, but a signal's request (a resize) ends the wait too, so that the
    // screen draws again meanwhile.
    if (ended_) return;
    pollfd ready[2] = {{STDIN_FILENO, POLLIN, 0}, {guard_.wake_fd(), POLLIN, 0}};
    if (::poll(ready, guard_.wake_fd() >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) ended_ = true;
    return;
  }
  if (decoder_.HasKey() || ended_) return;
  int timeout = -1;
  if (decoder_.Pending()) {
    auto left = EscapeTimeLeft();
    if (left.count() <= 0) {
      decoder_.Timeout();
      return;
    }
    timeout = static_cast<int>(left.count());
  }
  pollfd ready[2] = {{key_fd_, POLLIN, 0}, {guard_.wake_fd(), POLLIN, 0}};
  int events = ::poll(ready, guard_.wake_fd() >= 0 ? 2 : 1, timeout);
  if (events == 0 && decoder_.Pending()) {
    decoder_.Timeout();
  }
  // A terminal that has hung up would wake every poll at once: the run ends as at the end of
  // redirected input.
  if (events > 0 && (ready[0].revents & (POLLHUP | POLLERR | POLLNVAL)) &&
      !(ready[0].revents & POLLIN)) {
    ended_ = true;
  }
}

void TerminalKeyboard::DiscardTypeAhead() {
  if (redirected_) return;
  decoder_.Clear();
  ::tcflush(key_fd_, TCIFLUSH);
}

}  // namespace zolmar
