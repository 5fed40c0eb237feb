#include "console/renderer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "system/cp437.h"

namespace zolmar {
namespace {

// The sixteen colours of the PC display (VGA text palette), in CGA order.
constexpr std::uint32_t kPalette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// CGA numbers colours blue-green-red from bit 0, ANSI red-green-blue: bits 0 and 2 swap.
int AnsiColour(int cga) { return ((cga & 1) << 2) | (cga & 2) | ((cga & 4) >> 2); }

void AppendRgb(std::string& out, std::uint32_t rgb) {
  out += std::to_string((rgb >> 16) & 0xFF);
  out += ';';
  out += std::to_string((rgb >> 8) & 0xFF);
  out += ';';
  out += std::to_string(rgb & 0xFF);
}

void AppendForeground(std::string& out, int colour, bool true_colour) {
  if (true_colour) {
    out += "38;2;";
    AppendRgb(out, kPalette[colour]);
  } else {
    out += std::to_string(((colour & 0x08) ? 90 : 30) + AnsiColour(colour & 0x07));
  }
}

void AppendBackground(std::string& out, int colour, bool true_colour) {
  if (true_colour) {
    out += "48;2;";
    AppendRgb(out, kPalette[colour]);
  } else {
    out += std::to_string(40 + AnsiColour(colour));
  }
}

// 00h, 20h and FFh all show as a blank.
bool IsBlank(std::uint8_t character) {
  return character == 0x00 || character == kBlank || character == 0xFF;
}

int CellIndex(int row, int column) { return (row - 1) * kScreenColumns + (column - 1); }

// Row and column 1 may be left out.
std::string CursorPositionSequence(TerminalPosition at) {
  std::string out = "\x1b[";
  if (at.row != 1 || at.column != 1) out += std::to_string(at.row);
  if (at.column != 1) {
    out += ';';
    out += std::to_string(at.column);
  }
  out += 'H';
  return out;
}

std::string CursorForwardSequence(int columns) {
  std::string out = "\x1b[";
  if (columns != 1) out += std::to_string(columns);
  out += 'C';
  return out;
}

constexpr char kHideCursor[] = "\x1b[?25l";
constexpr char kShowCursor[] = "\x1b[?25h";
// With autowrap off, a character in the last column leaves the cursor there: the cell at row
// 25, column 80 can be written without the terminal scrolling.
constexpr char kAutowrapOff[] = "\x1b[?7l";
constexpr char kAutowrapOn[] = "\x1b[?7h";

}  // namespace

RenderOptions RenderOptionsFromEnvironment() {
  RenderOptions options;
  const char* colour_term = std::getenv("COLORTERM");
  options.true_colour = colour_term && (std::strcmp(colour_term, "truecolor") == 0 ||
                                        std::strcmp(colour_term, "24bit") == 0);
  const char* term = std::getenv("TERM");
  auto term_starts = [term](const char* prefix) {
    return term && std::strncmp(term, prefix, std::strlen(prefix)) == 0;
  };
  options.cursor_shapes = !term_starts("linux");
  // Their terminal descriptions say bce. Others (screen, tmux, the VT100) may erase in the
  // terminal's own background, which is not the PC's black.
  options.background_erase = term_starts("xterm") || term_starts("rxvt") || term_starts("linux");
  return options;
}

std::string AttributeSequence(std::uint8_t attribute, bool true_colour) {
  std::string out = "\x1b[0;";
  AppendForeground(out, attribute & 0x0F, true_colour);
  out += ';';
  AppendBackground(out, (attribute >> 4) & 0x07, true_colour);
  if (attribute & 0x80) out += ";5";
  out += 'm';
  return out;
}

std::string AttributeChange(std::uint8_t from, std::uint8_t to, bool true_colour) {
  std::string out = "\x1b[";
  auto separate = [&out] {
    if (out.size() > 2) out += ';';
  };
  if ((from ^ to) & 0x0F) AppendForeground(out, to & 0x0F, true_colour);
  if ((from ^ to) & 0x70) {
    separate();
    AppendBackground(out, (to >> 4) & 0x07, true_colour);
  }
  if ((from ^ to) & 0x80) {
    separate();
    out += (to & 0x80) ? "5" : "25";
  }
  out += 'm';
  std::string whole = AttributeSequence(to, true_colour);
  return out.size() < whole.size() ? out : whole;
}

Renderer::Renderer(RenderOptions options) : options_(options) {}

bool Renderer::Visible(int row, int column) const {
  return row <= size_.rows && column <= size_.columns;
}

void Renderer::ForgetTerminalState() {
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
  if (cursor_ && cursor_->row == at.row && cursor_->column < at.column) {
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
  out += pen_ ? AttributeChange(*pen_, attribute, options_.true_colour)
              : AttributeSequence(attribute, options_.true_colour);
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
    out += "\x1b[r";
    cursor_.reset();
    whole_scroll_region_ = true;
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

bool Renderer::EraseUniformBlanks(const Screen& screen, const ScreenDamage& damage,
                                  std::string& out) {
  // Only when the terminal shows nothing but the screen, and the screen is all blanks in one
  // colour (a cleared screen) that are to be drawn, or shown already as they are.
  if (!options_.background_erase || size_.rows > kScreenRows || size_.columns > kScreenColumns) {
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

std::string Renderer::Frame(const Screen& screen, const ScreenDamage& damage) {
  const auto& page = screen.page();
  int rows = std::min(size_.rows, kScreenRows);
  int columns = std::min(size_.columns, kScreenColumns);

  std::string out;
  bool drawing = damage.window_scrolls > 0;
  for (int row = 1; row <= rows && !drawing; ++row) {
    for (int column = 1; column <= columns && !drawing; ++column) {
      drawing = NeedsSending(screen, damage, row, column);
    }
  }

  if (drawing) {
    // The cursor would flicker across the screen while the cells are drawn.
    if (cursor_visible_ != false) {
      out += kHideCursor;
      cursor_visible_ = false;
    }
    if (damage.window_scrolls > 0) ScrollWindow(damage.window_scrolls, out);
    if (!whole_scroll_region_) {
      // Whatever ran before may have left a scroll region; this also puts the cursor home.
      out += "\x1b[r";
      cursor_.reset();
      whole_scroll_region_ = true;
    }
    out += kAutowrapOff;
    EraseUniformBlanks(screen, damage, out);
    for (int row = 1; row <= rows; ++row) {
      for (int column = 1; column <= columns; ++column) {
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
    out += kAutowrapOn;
  }

  MoveTo({std::min(screen.cursor_row(), std::max(rows, 1)),
          std::min(screen.cursor_column(), std::max(columns, 1))},
         out);
  CursorShape shape = screen.cursor_shape();
  if (shape == CursorShape::kHidden) {
    if (cursor_visible_ != false) out += kHideCursor;
    cursor_visible_ = false;
  } else {
    if (options_.cursor_shapes && cursor_shape_ != shape) {
      // Blinking, as the PC's cursor: an underline to overwrite, a block to insert.
      out += shape == CursorShape::kInsert ? "\x1b[1 q" : "\x1b[3 q";
      cursor_shape_ = shape;
      cursor_shape_sent_ = true;
    }
    if (cursor_visible_ != true) out += kShowCursor;
    cursor_visible_ = true;
  }
  return out;
}

}  // namespace zolmar
