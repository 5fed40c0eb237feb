#include "console/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "console/sequences.h"
#include "console/terminal_signals.h"
#include "system/write_all.h"

namespace zolmar {
namespace {

// How long the end waits for answers that have not come (they come within milliseconds), and
// for a cursor report that did not come in time.
constexpr std::chrono::milliseconds kAnswerTimeout{150};
constexpr std::chrono::milliseconds kLateReportTimeout{500};

}  // namespace

TerminalGuard::TerminalGuard(const TerminalProfile& profile, TerminalInput& input)
    : profile_(profile), input_(input) {
  int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return;
  termios mode{};
  if (::tcgetattr(fd, &mode) != 0) {
    ::close(fd);
    return;
  }
  int wake[2];
  if (::pipe2(wake, O_NONBLOCK | O_CLOEXEC) == 0) {
    wake_read_fd_ = wake[0];
    wake_write_fd_ = wake[1];
  }
  fd_ = fd;
  saved_mode_ = mode;
  // The terminal's erase character as found (usually 7Fh) is Backspace.
  input_.Attach(fd, mode.c_cc[VERASE] != _POSIX_VDISABLE ? mode.c_cc[VERASE] : 0x7F);
  input_.OnReplies([this](const TerminalReplies& replies) { OnReplies(replies); });

  UpdateRestoreBytes();
  InstallTerminalSignals(fd, mode, wake_write_fd_);
  EnterRawMode();
  // The answer comes as input and is taken by the keyboard: the first screen does not wait.
  Write(StartSequence(profile_));
  answers_pending_ = profile_.cursor_shapes;
}

TerminalGuard::~TerminalGuard() {
  if (fd_ < 0) return;
  Restore();
  input_.OnReplies(nullptr);
  for (int fd : {wake_read_fd_, wake_write_fd_, fd_}) {
    if (fd >= 0) ::close(fd);
  }
}

void TerminalGuard::Restore() {
  AwaitAnswers();
  RestoreTerminal();
  UninstallTerminalSignals();
}

void TerminalGuard::EnterRawMode() const {
  termios raw = saved_mode_;
  // Bytes arrive as typed: no CR-to-LF (Enter is 13 as on the PC), no XON/XOFF flow control,
  // no eighth bit stripped, no signal from a break.
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | IXON);
  // No line editing, no echo, Ctrl-C and Ctrl-Z are keys, no Ctrl-V literal-next.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  // A read returns at once with what is there.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  // TCSANOW: keys typed before the program started stay to be read.
  ::tcsetattr(fd_, TCSANOW, &raw);
}

TerminalSize TerminalGuard::Size() const {
  TerminalSize size;
  winsize window{};
  if (fd_ >= 0 && ::ioctl(fd_, TIOCGWINSZ, &window) == 0 && window.ws_row > 0 &&
      window.ws_col > 0) {
    size.rows = window.ws_row;
    size.columns = window.ws_col;
  }
  return size;
}

void TerminalGuard::Write(std::string_view bytes) const {
  // A terminal that is gone has nothing to draw on.
  if (fd_ >= 0) WriteAll(fd_, bytes);
}

void TerminalGuard::HandOver(TerminalPosition cursor, std::string_view colours) {
  if (fd_ < 0 || handed_over_) return;
  // First the answers to the start's questions: one that came after the command started would
  // be typed into it.
  AwaitAnswers();
  // The command finds the cursor as the terminal had it.
  Write(std::string(colours) + CursorPositionSequence(cursor) +
        HandOverSequence(profile_, CursorShapeAsFound()));
  // TCSADRAIN: keys typed ahead stay for the command.
  ::tcsetattr(fd_, TCSADRAIN, &saved_mode_);
  handed_over_ = true;
  SetHandedOver(true);
}

std::optional<TerminalPosition> TerminalGuard::TakeBack() {
  if (fd_ < 0 || !handed_over_) return std::nullopt;
  EnterRawMode();
  Write(ModesReset(profile_) + TakeBackSequence(profile_));
  handed_over_ = false;
  SetHandedOver(false);
  std::optional<TerminalPosition> cursor = QueryCursor();
  std::string origin(kOriginModeReset);
  if (cursor) origin += CursorPositionSequence(*cursor);
  Write(origin);
  return cursor;
}

std::optional<TerminalPosition> TerminalGuard::QueryCursor(std::chrono::milliseconds timeout) {
  if (fd_ < 0 || handed_over_) return std::nullopt;
  cursor_report_.reset();
  input_.AwaitCursorReport();
  ++cursor_reports_pending_;
  Write(kAskCursorPosition);
  input_.ReadUntil([this] { return cursor_report_.has_value(); }, timeout);
  return std::exchange(cursor_report_, std::nullopt);
}

void TerminalGuard::OnReplies(const TerminalReplies& replies) {
  if (replies.cursor_shape && profile_.cursor_shapes && *replies.cursor_shape >= 0 &&
      *replies.cursor_shape <= 99 && found_cursor_shape_ != replies.cursor_shape) {
    found_cursor_shape_ = replies.cursor_shape;
    UpdateRestoreBytes();
  }
  // Every terminal answers its device attributes after what was asked before them.
  if (replies.device_attributes) answers_pending_ = false;
  if (replies.cursor_position) {
    cursor_report_ = replies.cursor_position;
    if (cursor_reports_pending_ > 0) --cursor_reports_pending_;
  }
}

void TerminalGuard::NoteCursorShapeChanged() {
  if (cursor_shape_changed_) return;
  cursor_shape_changed_ = true;
  UpdateRestoreBytes();
}

std::optional<int> TerminalGuard::CursorShapeAsFound() const {
  if (found_cursor_shape_) return found_cursor_shape_;
  // Not known: the terminal's default shape, once the line editor has set another.
  if (cursor_shape_changed_) return 0;
  return std::nullopt;
}

void TerminalGuard::UpdateRestoreBytes() const {
  SetRestoreBytes(EndSequence(profile_, CursorShapeAsFound()));
}

void TerminalGuard::AwaitAnswers() {
  if ((!answers_pending_ && cursor_reports_pending_ == 0) || handed_over_) return;
  input_.ReadUntil([this] { return !answers_pending_ && cursor_reports_pending_ == 0; },
                   cursor_reports_pending_ > 0 ? kLateReportTimeout : kAnswerTimeout);
  answers_pending_ = false;
  cursor_reports_pending_ = 0;
}

bool TerminalGuard::ServiceSignals() {
  if (wake_read_fd_ < 0 || handed_over_) return false;
  bool resumed = false;
  bool resized = false;
  char buffer[64];
  for (;;) {
    ssize_t got = ::read(wake_read_fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] == 'C') resumed = true;
      if (buffer[i] == 'W') resized = true;
    }
  }
  if (resumed) {
    // Whoever had the terminal meanwhile may have set any mode; the repaint places the cursor.
    // The stop put back the run's settings too.
    EnterRawMode();
    Write(ModesReset(profile_) + std::string(kOriginModeReset) + RunSettings(profile_) +
          TakeBackSequence(profile_));
  }
  return resumed || resized;
}

}  // namespace zolmar
