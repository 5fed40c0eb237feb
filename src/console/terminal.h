// The one owner of the terminal's mode. Constructed first in main; on every way out (normal end,
// failure, break, SIGTERM, SIGHUP, SIGQUIT, SIGINT, any other signal that ends the program, an
// uncaught exception) the terminal is left as it was found: its mode, default colours, the cursor
// shown in its default shape and colour, Alt keys as they came, and none of the modes a command
// may have left set; of all that, what the terminal takes (its profile).
//
// While the program runs, the terminal is in raw mode with the cursor hidden. A command gets the
// terminal back in the mode it was found in (HandOver) and the program takes it again afterwards
// (TakeBack). SIGCONT and SIGWINCH only record a request in a self-pipe, which also wakes the
// keyboard's wait; the screen takes the request when it flushes (ServiceSignals), outside the
// handler, and draws again.
#pragma once

#include <termios.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "console/terminal_geometry.h"
#include "console/terminal_input.h"
#include "console/terminal_profile.h"

namespace zolmar {

// How long the terminal may take to answer a cursor position request.
inline constexpr std::chrono::milliseconds kCursorReportTimeout{200};

// Only one guard exists at a time.
class TerminalGuard {
 public:
  // Opens the controlling terminal, saves its mode, enters raw mode and hides the cursor; the
  // input reads the terminal from then on, and the guard's questions wait there for their
  // answers. Without a controlling terminal it holds nothing and every operation does nothing.
  TerminalGuard(const TerminalProfile& profile, TerminalInput& input);
  // Puts the terminal back as it was found. Never throws.
  ~TerminalGuard();
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;

  // There is a controlling terminal to draw on and read keys from.
  bool has_terminal() const { return fd_ >= 0; }
  // Readable when a signal has asked for work (ServiceSignals); -1 without a terminal.
  int wake_fd() const { return wake_read_fd_; }
  // The terminal's size; 25x80 when it cannot be told.
  TerminalSize Size() const;

  // Writes all the bytes (one write() unless the terminal takes them in parts).
  void Write(std::string_view bytes) const;

  // Before a command: the mode as found, the colours set by the SGR sequence given, the numeric
  // keypad, the cursor shown at the position (from row 1, column 1) in the shape the terminal
  // had.
  void HandOver(TerminalPosition cursor, std::string_view colours);
  // After a command: raw mode again, the modes a command may have left put back, the keypad in
  // application mode, the cursor hidden. Returns where the command left the cursor, when the
  // terminal tells (QueryCursor).
  std::optional<TerminalPosition> TakeBack();
  bool handed_over() const { return handed_over_; }

  // Asks the terminal where its cursor is (ESC [ 6 n) and waits up to the timeout for the
  // answer. Keys typed around the answer stay in the input for the keyboard.
  std::optional<TerminalPosition> QueryCursor(
      std::chrono::milliseconds timeout = kCursorReportTimeout);

  // The line editor has set a cursor shape: where the terminal's own is not known, its default
  // shape is set at the end and for every command.
  void NoteCursorShapeChanged();

  // Takes the requests of the signals since the last call and does the part that is the guard's:
  // raw mode again after SIGCONT. Returns whether the terminal must be drawn again (a resize may
  // have dropped or moved cells; after a stop, anything may have been drawn), which is the
  // screen's work. Nothing is taken while a command has the terminal.
  bool ServiceSignals();

 private:
  void EnterRawMode() const;
  // Puts the terminal back as it was found: every way out comes here, or to the signal handlers'
  // copy of the same bytes.
  void Restore();
  void OnReplies(const TerminalReplies& replies);
  // The cursor shape to set before a command and at the end: none while it was never changed.
  std::optional<int> CursorShapeAsFound() const;
  // Keeps the bytes that put the terminal back up to date for the signal handlers.
  void UpdateRestoreBytes() const;
  // Reads the answers to the start's questions and to cursor position requests that have not
  // come yet, for a short while, so that none arrives after the end or during a command and is
  // typed into the shell or the command (a slow line, or a multiplexer under load, answers
  // late). Keys read meanwhile stay in the input.
  void AwaitAnswers();

  TerminalProfile profile_;
  TerminalInput& input_;
  int fd_ = -1;
  termios saved_mode_{};  // the mode as found
  int wake_read_fd_ = -1;
  int wake_write_fd_ = -1;
  bool handed_over_ = false;
  bool answers_pending_ = false;
  int cursor_reports_pending_ = 0;  // cursor position requests not yet answered
  std::optional<int> found_cursor_shape_;
  bool cursor_shape_changed_ = false;
  std::optional<TerminalPosition> cursor_report_;  // the answer QueryCursor waits for
};

}  // namespace zolmar
