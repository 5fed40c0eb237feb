/*
 * Keeps the console model as the raw bytes of display page 0 and records every change for the
 * renderer. Each write goes through SetCell or WritePage, which store the character and attribute
 * bytes and set that cell's bit in damage_. ScrollWindowUp moves both the bytes and the pending
 * bits of rows 1-24 up one row and counts the scroll. TakeDamage then hands the renderer the
 * scrolls to replay first and the cells to send after them. The cursor wraps at column 80 and
 * scrolls at row 24, which leaves row 25 to the key labels.
 */
#include "console/screen.h"

#include <algorithm>

namespace zolmar {
namespace {

// Byte offset of a cell's character in page_, with its attribute at the next byte; row 2, column 1
// gives (1*80+0)*2 = 160.
std::size_t CellOffset(int row, int column) {
  return (static_cast<std::size_t>(row - 1) * kScreenColumns +
          static_cast<std::size_t>(column - 1)) *
         2;
}

// Bit index of a cell in a CellSet, half the byte offset: row 25, column 80 gives 1999, the last
// bit.
int CellIndex(int row, int column) { return (row - 1) * kScreenColumns + (column - 1); }

}  // namespace

Screen::Screen() {
  // Display memory as found: blanks in grey on black.
  for (std::size_t i = 0; i < kPageBytes; i += 2) {
    page_[i] = kBlank;
    page_[i + 1] = kNormalAttribute;
  }
}

std::uint8_t Screen::CharAt(int row, int column) const { return page_[CellOffset(row, column)]; }

std::uint8_t Screen::AttributeAt(int row, int column) const {
  return page_[CellOffset(row, column) + 1];
}

std::string Screen::RowText(int row) const {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column) {
    text += static_cast<char>(CharAt(row, column));
  }
  return text;
}

void Screen::WritePage(std::size_t offset, std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size() && offset + i < kPageBytes; ++i) {
    std::size_t at = offset + i;
    page_[at] = static_cast<std::uint8_t>(bytes[i]);
    // Bytes past the 4000 visible ones change memory but mark no cell; offset 161, the attribute
    // of row 2, column 1, marks cell 80.
    if (at < kVisibleBytes) damage_.cells.set(at / 2);
  }
}

void Screen::MoveCursor(int row, int column) {
  // Out-of-range positions go to the nearest edge: row 30 becomes 25, column 0 becomes 1.
  row_ = std::clamp(row, 1, kScreenRows);
  column_ = std::clamp(column, 1, kScreenColumns);
}

void Screen::MarkCell(int row, int column) { damage_.cells.set(CellIndex(row, column)); }

void Screen::SetCell(int row, int column, std::uint8_t character, std::uint8_t attribute) {
  std::size_t at = CellOffset(row, column);
  page_[at] = character;
  page_[at + 1] = attribute;
  MarkCell(row, column);
}

void Screen::DrawBottomRow() {
  for (int column = 1; column <= kScreenColumns; ++column) {
    SetCell(kScreenRows, column, kBlank, attribute_);
  }
  if (key_label_row_) {
    // The labels of the keys 1 to 10: each key's number followed by blanks, eight columns a key.
    for (int key = 1; key <= 10; ++key) {
      // Key 10 has two digits, written at columns 73 and 74; keys 1 to 9 take one column each, at
      // 1, 9, 17 and so on.
      std::string number = std::to_string(key);
      for (std::size_t i = 0; i < number.size(); ++i) {
        SetCell(kScreenRows, (key - 1) * 8 + 1 + static_cast<int>(i),
                static_cast<std::uint8_t>(number[i]), attribute_);
      }
    }
  }
}

void Screen::Clear() {
  for (int row = 1; row <= kWindowBottom; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      SetCell(row, column, kBlank, attribute_);
    }
  }
  DrawBottomRow();
  row_ = 1;
  column_ = 1;
  cursor_shape_ = CursorShape::kHidden;
}

void Screen::ResetColours() { attribute_ = kNormalAttribute; }

void Screen::ToggleKeyLabelRow() {
  key_label_row_ = !key_label_row_;
  DrawBottomRow();
}

void Screen::PutCharacter(std::uint8_t character) {
  SetCell(row_, column_, character, attribute_);
  // At column 80 the cursor does not stay on the cell; NewLine moves it to the next row and may
  // scroll the window.
  if (column_ < kScreenColumns) {
    ++column_;
  } else {
    NewLine();
  }
}

void Screen::WriteText(std::string_view text) {
  for (char c : text) PutCharacter(static_cast<std::uint8_t>(c));
}

void Screen::NewLine() {
  column_ = 1;
  // The test is >= so that a write on row 25 also scrolls rows 1-24 and brings the cursor back to
  // row 24; row 25 itself never scrolls.
  if (row_ >= kWindowBottom) {
    ScrollWindowUp();
    row_ = kWindowBottom;
  } else {
    ++row_;
  }
}

void Screen::ScrollWindowUp() {
  // Rows 2-24 are copied onto rows 1-23 in the same array; the destination starts before the
  // source, as a forward std::copy over overlapping ranges requires.
  std::copy(page_.begin() + static_cast<std::ptrdiff_t>(CellOffset(2, 1)),
            page_.begin() + static_cast<std::ptrdiff_t>(CellOffset(kWindowBottom + 1, 1)),
            page_.begin() + static_cast<std::ptrdiff_t>(CellOffset(1, 1)));
  // Cells written but not yet drawn move with their rows.
  CellSet window_mask;
  for (int i = 0; i < kWindowBottom * kScreenColumns; ++i) window_mask.set(i);
  CellSet bottom = damage_.cells & ~window_mask;
  // A right shift by 80 moves each pending bit of rows 1-24 up one row, and row 1's bits fall off.
  // Row 25's bits are held apart so that they do not move. For example, index 85 (row 2, column 6)
  // becomes 5 (row 1, column 6).
  damage_.cells = ((damage_.cells & window_mask) >> kScreenColumns) | bottom;
  ++damage_.window_scrolls;
  for (int column = 1; column <= kScreenColumns; ++column) {
    // The new row 24 is marked in full, so the renderer sends it after replaying the scroll.
    SetCell(kWindowBottom, column, kBlank, attribute_);
  }
}

void Screen::WriteTeletype(std::string_view bytes) {
  for (char c : bytes) {
    switch (c) {
      case '\r':
        column_ = 1;
        break;
      // LF keeps the column, unlike NewLine; only CR returns to column 1.
      case '\n':
        if (row_ >= kWindowBottom) {
          ScrollWindowUp();
          row_ = kWindowBottom;
        } else {
          ++row_;
        }
        break;
      case '\a':
        Beep();
        break;
      default:
        PutCharacter(static_cast<std::uint8_t>(c));
    }
  }
}

void Screen::AfterCommand() {
  AdoptCommandOutput();
  // AdoptCommandOutput runs first, so this test sees the cursor the command left.
  if (row_ == kScreenRows) {
    ScrollWindowUp();
    row_ = kWindowBottom;
    column_ = 1;
  }
}

ScreenDamage Screen::TakeDamage() {
  // Damage is handed over and reset together, so each change reaches one frame.
  ScreenDamage taken = damage_;
  damage_ = ScreenDamage{};
  return taken;
}

}  // namespace zolmar
