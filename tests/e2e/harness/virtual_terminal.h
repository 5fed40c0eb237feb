// A terminal in memory: libvterm, a terminal emulator that shares no code with the programs
// under test, is fed bytes and asked what it shows. The end-to-end sessions decode what the
// programs draw with it; the renderer's unit tests feed it frames directly.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace zolmar::e2e {

// One cell as the terminal shows it.
struct Cell {
  std::string text;  // UTF-8 of the character (" " for an empty cell)
  // Colours as 24-bit RGB after libvterm's palette, and as palette index where one was used
  // (-1 for the default colour or a 24-bit colour).
  std::uint32_t fg_rgb = 0;
  std::uint32_t bg_rgb = 0;
  int fg_index = -1;
  int bg_index = -1;
  bool fg_default = true;  // the terminal's own foreground, not one that was set
  bool bg_default = true;
  bool blink = false;
  bool bold = false;
};

// The cursor's form as a program last set it (DECSCUSR).
enum class CursorForm { kNotSet, kBlock, kUnderline, kBar };

class VirtualTerminal {
 public:
  enum class Wrap {
    kDeferred,  // as xterm: a character in the last column waits there for the next one
    // As terminals without the deferred wrap: with autowrap on, a character in the last column
    // moves the cursor to the start of the next row at once, scrolling on the bottom margin;
    // so writing the bottom right cell carelessly scrolls the screen.
    kAtOnce,
  };

  VirtualTerminal(int rows, int columns, Wrap wrap = Wrap::kDeferred);
  ~VirtualTerminal();
  VirtualTerminal(const VirtualTerminal&) = delete;
  VirtualTerminal& operator=(const VirtualTerminal&) = delete;

  // What the terminal sends (keys, pastes, answers to questions) goes to the sink; nowhere while
  // there is none.
  void SetSink(std::function<void(std::string_view)> sink) { sink_ = std::move(sink); }

  // Bytes from the program.
  void Feed(std::string_view bytes);
  // Someone other than the program writes text there in the default colours (a command's
  // output, a mark); the program's cursor, colours and modes stay as they were.
  void Draw(int row, int column, std::string_view text);
  void Resize(int rows, int columns);

  // A key of libvterm's keyboard (a VTermKey), sent as the terminal's modes make it send
  // (cursor-key and keypad modes); text pasted as the terminal pastes it (bracketed when the
  // program asked for that).
  void PressKey(int vterm_key);
  void Paste(std::string_view text);

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  // Rows and columns from 1. Row: all columns, UTF-8; RowText without trailing blanks.
  Cell CellAt(int row, int column) const;
  std::string Row(int row) const;
  std::string RowText(int row) const;
  std::string ScreenText() const;  // rows joined by '\n', trailing blanks removed
  int cursor_row() const;
  int cursor_column() const;
  bool cursor_visible() const { return cursor_visible_; }
  CursorForm cursor_form() const { return cursor_form_; }
  bool cursor_blink() const { return cursor_blink_; }
  bool alternate_screen() const { return alternate_screen_; }
  bool mouse_reporting() const { return mouse_ != 0; }
  int bells() const { return bells_; }
  // The sequences and control bytes the terminal did not know, one description each.
  const std::vector<std::string>& unknown() const { return unknown_; }

 private:
  void Write(std::string_view bytes);
  void WrapIfDue();
  bool Autowrap();

  // libvterm's callbacks.
  friend struct VirtualTerminalCallbacks;

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int rows_;
  int columns_;
  Wrap wrap_;
  std::function<void(std::string_view)> sink_;
  // While the terminal is asked for its own state, its answer comes here.
  std::string* answer_ = nullptr;
  // Feeding the program's bytes (not the terminal's own writing): its settings are recorded.
  bool from_program_ = false;
  bool glyph_in_last_column_ = false;
  bool cursor_visible_ = true;
  CursorForm cursor_form_ = CursorForm::kNotSet;
  bool cursor_blink_ = false;
  bool alternate_screen_ = false;
  int mouse_ = 0;
  int bells_ = 0;
  std::vector<std::string> unknown_;
};

}  // namespace zolmar::e2e
