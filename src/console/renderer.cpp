#include "console/renderer.h"

#include <algorithm>

#include "console/pc_colours.h"
#include "console/sequences.h"
#include "system/cp437.h"

namespace zolmar {
namespace {

// 00h, 20h and FFh all show as a blank.
bool IsBlank(std::uint8_t character) {
  return character == 0x00 || character == kBlank || character == 0xFF;
}

int CellIndex(int row, int column) { return (row - 1) * kScreenColumns + (column - 1); }

std::string CursorForwardSequence(int columns) {
  std::string out = "\x1b[";
  if (columns != 1) out += std::to_string(columns);
  out += 'C';
  return out;
}

}  // namespace

Renderer::Renderer(TerminalProfile profile) : profile_(profile) {}

bool Renderer::Visible(int row, int column) const {
  return row <= size_.rows && column <= size_.columns;
}

void Renderer::ForgetTerminalState() {
  outside_black_ = false;
  cursor_.reset();
  pen_.reset();
  cursor_visible_.reset();
  cursor_shape_.reset();
  whole_scroll_region_ = false;
}

void Renderer::SetSize(TerminalSize size) {
  if (size == size_) return;
  size_ = size;
  // What the terminal cannot show is drawn when it can again.
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      if (!Visible(row, column)) front_[CellIndex(row, column)].state = CellState::kUnknown;
    }
  }
  Repaint();
}

void Renderer::Repaint() {
  for (FrontCell& cell : front_) {
    if (cell.state != CellState::kForeign) cell.state = CellState::kUnknown;
  }
  ForgetTerminalState();
}

void Renderer::AdoptForeignCells() {
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      if (Visible(row, column)) front_[CellIndex(row, column)].state = CellState::kForeign;
    }
  }
  ForgetTerminalState();
}

void Renderer::MoveTo(TerminalPosition at, std::string& out) {
  if (cursor_ == at) return;
  if (profile_.absolute_moves) {
    out += CursorPositionSequence(at);
  } else if (cursor_ && cursor_->row == at.row && cursor_->column < at.column) {
    out += CursorForwardSequence(at.column - cursor_->column);
  } else if (cursor_ && whole_scroll_region_ && at.column == 1 && at.row == cursor_->row + 1) {
    // Never on the bottom row, where a line feed would scroll.
    out += "\r\n";
  } else {
    out += CursorPositionSequence(at);
  }
  cursor_ = at;
}

void Renderer::SetPen(std::uint8_t attribute, std::string& out) {
  if (pen_ == attribute) return;
  out += pen_ ? AttributeChange(*pen_, attribute, profile_.palette)
              : AttributeSequence(attribute, profile_.palette);
  pen_ = attribute;
}

void Renderer::ScrollWindow(int count, std::string& out) {
  // The terminal scrolls the window's rows that it shows; rows coming in from below its edge
  // (or from below the window) are drawn afterwards.
  int bottom = std::min(kWindowBottom, size_.rows);
  if (count < bottom && bottom >= 2) {
    out += "\x1b[1;" + std::to_string(bottom) + "r";
    out += CursorPositionSequence({bottom, 1});
    // A line feed on the bottom margin scrolls the region; with CR-LF output mapping too.
    out.append(static_cast<std::size_t>(count), '\n');
    // Back to the whole screen; this puts the cursor home.
    out += kWholeScrollRegion;
    cursor_.reset();
    whole_scroll_region_ = true;
    // The rows scrolled in reach beyond column 80 in the terminal's own colours or the pen's.
    if (size_.columns > kScreenColumns) outside_black_ = false;
  }
  for (int row = 1; row <= kWindowBottom; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      FrontCell& cell = front_[CellIndex(row, column)];
      int from = row + count;
      if (from <= kWindowBottom && Visible(from, column) && Visible(row, column)) {
        cell = front_[CellIndex(from, column)];
      } else {
        cell.state = CellState::kUnknown;
      }
    }
  }
}

bool Renderer::NeedsSending(const Screen& screen, const ScreenDamage& damage, int row,
                            int column) const {
  int index = CellIndex(row, column);
  const FrontCell& shown = front_[index];
  if (shown.state == CellState::kUnknown) return true;
  if (!damage.cells.test(static_cast<std::size_t>(index))) return false;
  if (shown.state == CellState::kForeign) return true;
  std::size_t at = static_cast<std::size_t>(index) * 2;
  return shown.character != screen.page()[at] || shown.attribute != screen.page()[at + 1];
}

void Renderer::PaintOutside(std::string& out) {
  // Blanks in grey on black, as a cleared PC screen: erased where the terminal erases in the
  // current colours, else written.
  SetPen(kNormalAttribute, out);
  auto blank_to_right_edge = [&](TerminalPosition from) {
    MoveTo(from, out);
    if (profile_.background_erase) {
      out += "\x1b[K";
    } else {
      out.append(static_cast<std::size_t>(size_.columns - from.column + 1), ' ');
      // In the terminal's last column the cursor stays put (autowrap is off).
      cursor_ = TerminalPosition{from.row, size_.columns};
    }
  };
  if (size_.columns > kScreenColumns) {
    for (int row = 1; row <= std::min(size_.rows, kScreenRows); ++row) {
      blank_to_right_edge({row, kScreenColumns + 1});
    }
  }
  if (size_.rows > kScreenRows) {
    if (profile_.background_erase) {
      MoveTo({kScreenRows + 1, 1}, out);
      out += "\x1b[J";
    } else {
      for (int row = kScreenRows + 1; row <= size_.rows; ++row) blank_to_right_edge({row, 1});
    }
  }
  outside_black_ = true;
}

bool Renderer::EraseUniformBlanks(const Screen& screen, const ScreenDamage& damage,
                                  std::string& out) {
  // Only when the terminal shows nothing but the screen, and the screen is all blanks in one
  // colour (a cleared screen) that are to be drawn, or shown already as they are.
  if (!profile_.background_erase || size_.rows > kScreenRows || size_.columns > kScreenColumns) {
    return false;
  }
  const auto& page = screen.page();
  std::uint8_t attribute = page[1];
  bool sending = false;
  for (int row = 1; row <= size_.rows; ++row) {
    for (int column = 1; column <= size_.columns; ++column) {
      std::size_t at = static_cast<std::size_t>(CellIndex(row, column)) * 2;
      if (!IsBlank(page[at]) || page[at + 1] != attribute) return false;
      if (NeedsSending(screen, damage, row, column)) {
        sending = true;
        continue;
      }
      const FrontCell& shown = front_[CellIndex(row, column)];
      if (shown.state != CellState::kShown || !IsBlank(shown.character) ||
          shown.attribute != attribute) {
        return false;  // a command's output that the model has not written over stays
      }
    }
  }
  if (!sending) return false;
  SetPen(attribute, out);
  out += "\x1b[2J";
  for (int row = 1; row <= size_.rows; ++row) {
    for (int column = 1; column <= size_.columns; ++column) {
      std::size_t at = static_cast<std::size_t>(CellIndex(row, column)) * 2;
      front_[CellIndex(row, column)] = {page[at], attribute, CellState::kShown};
    }
  }
  return true;
}

bool Renderer::NeedsDrawing(const Screen& screen, const ScreenDamage& damage) const {
  if (damage.window_scrolls > 0) return true;
  for (int row = 1; row <= std::min(size_.rows, kScreenRows); ++row) {
    for (int column = 1; column <= std::min(size_.columns, kScreenColumns); ++column) {
      if (NeedsSending(screen, damage, row, column)) return true;
    }
  }
  return false;
}

void Renderer::DrawCells(const Screen& screen, const ScreenDamage& damage, std::string& out) {
  const auto& page = screen.page();
  // The cursor would flicker across the screen while the cells are drawn.
  if (cursor_visible_ != false) {
    out += kHideCursor;
    cursor_visible_ = false;
  }
  if (damage.window_scrolls > 0) ScrollWindow(damage.window_scrolls, out);
  if (!whole_scroll_region_) {
    // Whatever ran before may have left a scroll region; this also puts the cursor home.
    out += kWholeScrollRegion;
    cursor_.reset();
    whole_scroll_region_ = true;
  }
  out += kAutowrapOff;
  EraseUniformBlanks(screen, damage, out);
  for (int row = 1; row <= std::min(size_.rows, kScreenRows); ++row) {
    for (int column = 1; column <= std::min(size_.columns, kScreenColumns); ++column) {
      if (!NeedsSending(screen, damage, row, column)) continue;
      std::size_t at = static_cast<std::size_t>(CellIndex(row, column)) * 2;
      std::uint8_t character = page[at];
      std::uint8_t attribute = page[at + 1];
      MoveTo({row, column}, out);
      SetPen(attribute, out);
      out += Cp437ToUtf8(character);
      front_[CellIndex(row, column)] = {character, attribute, CellState::kShown};
      // In the terminal's last column the cursor stays put (autowrap off).
      cursor_ = TerminalPosition{row, std::min(column + 1, size_.columns)};
    }
  }
  if (!outside_black_ && (size_.rows > kScreenRows || size_.columns > kScreenColumns)) {
    PaintOutside(out);
  }
  out += kAutowrapOn;
}

std::string Renderer::Frame(const Screen& screen, const ScreenDamage& damage) {
  int rows = std::min(size_.rows, kScreenRows);
  int columns = std::min(size_.columns, kScreenColumns);
  std::string out;
  if (NeedsDrawing(screen, damage)) DrawCells(screen, damage, out);

  MoveTo({std::min(screen.cursor_row(), std::max(rows, 1)),
          std::min(screen.cursor_column(), std::max(columns, 1))},
         out);
  CursorShape shape = screen.cursor_shape();
  if (shape == CursorShape::kHidden) {
    if (cursor_visible_ != false) out += kHideCursor;
    cursor_visible_ = false;
  } else {
    if (profile_.cursor_shapes && cursor_shape_ != shape) {
      // Blinking, as the PC's cursor: an underline to overwrite, a block to insert.
      out += CursorShapeSequence(shape == CursorShape::kInsert ? 1 : 3);
      cursor_shape_ = shape;
      cursor_shape_sent_ = true;
    }
    if (cursor_visible_ != true) out += kShowCursor;
    cursor_visible_ = true;
  }
  return out;
}

}  // namespace zolmar
