// The console: one text screen of 25 rows of 80 cells, each a character byte and an attribute
// byte, kept as display page 0 would hold it in memory. Rows 1-24 form the text window in which
// output is written and scrolled; row 25 lies outside it. Positions count from row 1, column 1.
//
// Screen is the model alone (unit tests use it as it is); the terminal build derives from it and
// presents the model in Flush().
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zolmar {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;
inline constexpr int kWindowBottom = 24;  // last row of the text window
inline constexpr std::size_t kPageBytes = 4096;
inline constexpr std::size_t kVisibleBytes = kScreenRows * kScreenColumns * 2;  // 4000
inline constexpr std::uint8_t kNormalAttribute = 0x07;                          // grey on black
inline constexpr std::uint8_t kBlank = 0x20;

// The terminal cursor: hidden except while a line is edited, where its shape shows the mode.
enum class CursorShape { kHidden, kOverwrite, kInsert };

using CellSet = std::bitset<kScreenRows * kScreenColumns>;

// What changed in the model since the renderer last looked.
struct ScreenDamage {
  int window_scrolls = 0;  // scrolls of rows 1-24 by one row, to be done first, in order
  CellSet cells;           // cells written since (after the scrolls are applied)
};

class Screen {
 public:
  Screen();
  virtual ~Screen() = default;
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // --- cells (row and column from 1) ---
  std::uint8_t CharAt(int row, int column) const;
  std::uint8_t AttributeAt(int row, int column) const;
  // The character bytes of a row, all 80 of them.
  std::string RowText(int row) const;
  const std::array<std::uint8_t, kPageBytes>& page() const { return page_; }
  // Writes bytes into page 0 from the offset on, as memory would take them; bytes past the
  // page are dropped.
  void WritePage(std::size_t offset, std::string_view bytes);

  // --- cursor and colours ---
  int cursor_row() const { return row_; }
  int cursor_column() const { return column_; }
  void MoveCursor(int row, int column);
  CursorShape cursor_shape() const { return cursor_shape_; }
  void SetCursorShape(CursorShape shape) { cursor_shape_ = shape; }
  std::uint8_t attribute() const { return attribute_; }
  bool key_label_row() const { return key_label_row_; }

  // --- operations ---
  // Every cell of rows 1-24 and row 25 a blank in the current attribute (row 25 shows the key
  // labels while the key-label row is on); cursor to row 1, column 1, hidden.
  void Clear();
  // Foreground 7 on background 0; nothing on the screen changes.
  void ResetColours();
  // Shows or hides the key labels on row 25 (Ctrl+T in line input); the row stays until the
  // next toggle, also across clears.
  void ToggleKeyLabelRow();
  // Writes one character cell at the cursor in the current attribute and moves the cursor on;
  // past the right edge output goes on at the start of the next row. Control codes are shown
  // as their symbols.
  void PutCharacter(std::uint8_t character);
  void WriteText(std::string_view text);
  // Moves to the start of the next row; on the last row of the window the window scrolls up.
  void NewLine();
  // Rows 1-24 move up one row; row 24 becomes blank in the current attribute.
  void ScrollWindowUp();
  // Console output as a character device takes it: CR to column 1, LF down one row (scrolling
  // on the window's last row), BEL a beep, anything else a cell.
  void WriteTeletype(std::string_view bytes);

  // One BEL on standard output (the terminal build writes it; the model alone has no bell).
  virtual void Beep() {}

  // Presents the model (the terminal build draws what changed).
  virtual void Flush() {}

  // Before a command runs: the terminal goes back to the mode it was found in, with the cursor
  // shown at the model's cursor. AfterCommand() takes it again.
  virtual void HandOverForCommand() {}

  // After a command has run: the model takes over the cursor the command left (the terminal
  // build asks the terminal where it is and keeps what the command drew), and when that is on
  // row 25, rows 1-24 scroll and output goes on at row 24, column 1.
  void AfterCommand();

  // The renderer takes what changed since it last looked.
  ScreenDamage TakeDamage();

 protected:
  // The terminal build reports the cursor the command left; the model alone keeps its own.
  virtual void AdoptCommandOutput() {}

 private:
  void MarkCell(int row, int column);
  void SetCell(int row, int column, std::uint8_t character, std::uint8_t attribute);
  void DrawBottomRow();

  std::array<std::uint8_t, kPageBytes> page_{};
  int row_ = 1;
  int column_ = 1;
  std::uint8_t attribute_ = kNormalAttribute;
  CursorShape cursor_shape_ = CursorShape::kHidden;
  bool key_label_row_ = false;
  ScreenDamage damage_;
};

}  // namespace zolmar
