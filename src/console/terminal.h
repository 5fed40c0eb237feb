// The one owner of the terminal. Constructed first in main; on every way out (normal end,
// failure, break, SIGTERM, SIGHUP, SIGQUIT, SIGINT, any other signal that ends the program, an
// uncaught exception) the terminal is left exactly as it was found: its mode, default colours,
// the cursor shown in its default shape and colour, Alt keys as they came, and none of the modes
// a command may have left set.
//
// While the program runs, the terminal is in raw mode with the cursor hidden. A command gets the
// terminal back in the mode it was found in (HandOver) and the program takes it again afterwards
// (TakeBack). SIGCONT and SIGWINCH only record a request in a self-pipe, which also wakes the
// keyboard's wait; the screen takes the request when it flushes (ServiceSignals), outside the
// handler, and draws again.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zolmar {

// How long the terminal may take to answer a cursor position request.
inline constexpr std::chrono::milliseconds kCursorReportTimeout{200};

struct TerminalSize {
  int rows = 25;
  int columns = 80;
  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

// A position on the terminal, counted from row 1, column 1.
struct TerminalPosition {
  int row = 1;
  int column = 1;
  friend bool operator==(const TerminalPosition&, const TerminalPosition&) = default;
};

// Takes the first cursor position report (ESC [ row ; column R) out of bytes read from the
// terminal; what is left are keys typed around it.
std::optional<TerminalPosition> TakeCursorReport(std::string& bytes);

// Only one guard exists at a time.
class TerminalGuard {
 public:
  // Opens the controlling terminal, saves its mode, enters raw mode and hides the cursor.
  // Without a controlling terminal it holds nothing and every operation does nothing.
  TerminalGuard();
  // Puts the terminal back as it was found. Never throws.
  ~TerminalGuard();
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;

  // There is a controlling terminal to draw on and read keys from.
  bool has_terminal() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Readable when a signal has asked for work (ServiceSignals); -1 without a terminal.
  int wake_fd() const { return wake_read_fd_; }
  // The terminal's erase character as found (usually 7Fh).
  std::uint8_t erase_character() const { return erase_character_; }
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
  // answer. Bytes that arrive around the answer are typed-ahead keys, kept for the keyboard.
  std::optional<TerminalPosition> QueryCursor(
      std::chrono::milliseconds timeout = kCursorReportTimeout);

  // The cursor shape the terminal had (a DECSCUSR value) came as an answer to the question the
  // guard asked at the start; it is put back at the end and for every command.
  void NoteCursorShapeFound(int shape);
  // The line editor has set a cursor shape: where the terminal's own is not known, its default
  // shape is set at the end and for every command.
  void NoteCursorShapeChanged();
  // The device attributes answer came: every answer to the start's questions has come.
  void NoteAnswersCame() { answers_pending_ = false; }

  // Keys read from the terminal by someone other than the keyboard, in the order typed.
  std::string TakeTypeAhead();
  void DiscardTypeAhead() { type_ahead_.clear(); }
  bool has_type_ahead() const { return !type_ahead_.empty(); }

  // Takes the requests of the signals since the last call and does the part that is the guard's:
  // raw mode again after SIGCONT. Returns whether the terminal must be drawn again (a resize may
  // have dropped or moved cells; after a stop, anything may have been drawn), which is the
  // screen's work. Nothing is taken while a command has the terminal.
  bool ServiceSignals();

 private:
  void EnterRawMode() const;
  // The cursor shape to set before a command and at the end: none while it was never changed.
  std::string CursorShapeAsFound() const;
  void UpdateRestoreSequence();
  // Reads the answers to the start's questions that have not come yet, for a short while, so
  // that none arrives after the end and is typed into the shell.
  void AwaitAnswers();

  int fd_ = -1;
  int wake_read_fd_ = -1;
  int wake_write_fd_ = -1;
  std::uint8_t erase_character_ = 0x7F;
  bool handed_over_ = false;
  bool cursor_shapes_ = true;  // the terminal takes DECSCUSR (the Linux console does not)
  bool run_settings_ = true;   // it takes xterm's settings for the run (not the Linux console)
  bool answers_pending_ = false;
  std::optional<int> found_cursor_shape_;
  bool cursor_shape_changed_ = false;
  std::string type_ahead_;
};

}  // namespace zolmar
