/*
 * Reads the terminal through one KeyDecoder, so keys and the terminal's answers come out of one
 * stream in the order they arrived. Feed decodes bytes, notes when they came, and passes any
 * cursor position, cursor shape or device attributes reply to the handler set with OnReplies.
 * ReadOnce does a single read. ReadAvailable reads without waiting, and ReadUntil polls until a
 * condition holds, a deadline passes or the terminal hangs up. Until Attach is called, fd_ is -1
 * and nothing is read.
 */
#include "console/terminal_input.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace zolmar {

TerminalInput::TerminalInput(JoinedEscape joined_escape)
    : decoder_(0x7F, joined_escape), joined_escape_(joined_escape) {}

void TerminalInput::Attach(int fd, std::uint8_t erase_character) {
  fd_ = fd;
  // The decoder is built again so that the terminal's own erase character decodes as Backspace;
  // whatever the old decoder held is lost.
  decoder_ = KeyDecoder(erase_character, joined_escape_);
}

void TerminalInput::Feed(std::string_view bytes) {
  if (bytes.empty()) return;
  decoder_.Feed(bytes);
  // EscapeTimeLeft counts from this time.
  last_input_ = std::chrono::steady_clock::now();
  TerminalReplies replies = decoder_.TakeReplies();
  if (on_replies_ &&
      (replies.cursor_position || replies.cursor_shape || replies.device_attributes)) {
    on_replies_(replies);
  }
}

bool TerminalInput::ReadOnce() {
  char buffer[256];
  for (;;) {
    ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // EAGAIN means nothing is there yet, which is not a hang-up.
    if (got < 0 && errno == EAGAIN) return false;
    // Readable yet nothing to read, or an error: the terminal has hung up.
    if (got <= 0) {
      ended_ = true;
      return false;
    }
    Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
    // A full buffer means more may be waiting, so ReadAvailable reads again: 256 bytes returns
    // true, 100 returns false.
    return static_cast<std::size_t>(got) == sizeof buffer;
  }
}

void TerminalInput::ReadAvailable() {
  if (fd_ < 0 || ended_) return;
  for (;;) {
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, 0) <= 0 || !ReadOnce()) return;
  }
}

void TerminalInput::ReadUntil(const std::function<bool()>& done,
                              std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (fd_ >= 0 && !ended_ && !done()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd ready{fd_, POLLIN, 0};
    // duration_cast truncates, so one millisecond is added: 1.9 ms left becomes a 2 ms poll, which
    // ends past the deadline rather than short of it.
    int events = ::poll(&ready, 1, static_cast<int>(left.count()) + 1);
    if (events < 0 && errno != EINTR) break;
    if (events > 0) ReadOnce();
  }
}

std::chrono::milliseconds TerminalInput::EscapeTimeLeft() const {
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - last_input_);
  // This is zero or negative once kEscapeTimeout has passed since the last bytes, and callers
  // treat that as a lone Esc being due.
  return kEscapeTimeout - waited;
}

void TerminalInput::DiscardTypeAhead() {
  decoder_.Clear();
  // TCIFLUSH drops bytes the terminal has received that have not yet been read.
  if (fd_ >= 0) ::tcflush(fd_, TCIFLUSH);
}

}  // namespace zolmar
