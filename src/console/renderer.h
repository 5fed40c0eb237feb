// Turns the console model into the bytes that make a terminal show it. The renderer keeps a
// front grid of what the terminal shows and sends only what differs: cells the model wrote that
// the terminal does not already show, window scrolls as terminal scrolls, colours when they
// change, the cursor where the model has it. Pure: no terminal is touched here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "console/screen.h"
#include "console/terminal_geometry.h"
#include "console/terminal_profile.h"

namespace zolmar {

class Renderer {
 public:
  explicit Renderer(TerminalProfile profile = {});

  // The terminal's size. A terminal smaller than the screen shows the part that fits, a larger
  // one the screen at its top left, and the rest in the PC's black (as the margin of a PC
  // display). A change of size draws the visible part again.
  void SetSize(TerminalSize size);
  TerminalSize size() const { return size_; }

  // The next frame draws every visible cell again (but those a command left) and sets colours,
  // cursor and cursor shape afresh: after a resize, or after the program was stopped.
  void Repaint();

  // A command has drawn on the terminal. What it left stays: those cells are sent again only
  // when the model writes them, even with the bytes the model already held there. Colours,
  // cursor position and cursor shape are unknown.
  void AdoptForeignCells();

  // The bytes that bring the terminal to the model: the damage's window scrolls first, then the
  // cells that differ from what the terminal shows, then the cursor at the model's cursor in
  // the model's shape. Empty when the terminal already shows the model.
  std::string Frame(const Screen& screen, const ScreenDamage& damage);

  // A frame has set a cursor shape (DECSCUSR) since the start.
  bool cursor_shape_sent() const { return cursor_shape_sent_; }

 private:
  enum class CellState : std::uint8_t {
    kShown,    // the terminal shows the character and attribute
    kUnknown,  // to be drawn by the next frame
    kForeign,  // a command's output: kept until the model writes the cell
  };
  struct FrontCell {
    std::uint8_t character = kBlank;
    std::uint8_t attribute = kNormalAttribute;
    CellState state = CellState::kUnknown;
  };

  bool Visible(int row, int column) const;
  void ForgetTerminalState();
  void ScrollWindow(int count, std::string& out);
  bool NeedsSending(const Screen& screen, const ScreenDamage& damage, int row, int column) const;
  bool NeedsDrawing(const Screen& screen, const ScreenDamage& damage) const;
  // The cells that differ from what the terminal shows, the window's scrolls first.
  void DrawCells(const Screen& screen, const ScreenDamage& damage, std::string& out);
  bool EraseUniformBlanks(const Screen& screen, const ScreenDamage& damage, std::string& out);
  void MoveTo(TerminalPosition at, std::string& out);
  void SetPen(std::uint8_t attribute, std::string& out);
  void PaintOutside(std::string& out);

  TerminalProfile profile_;
  TerminalSize size_;
  std::array<FrontCell, kScreenRows * kScreenColumns> front_{};
  // What the terminal is known to be doing; nullopt when it is not known.
  std::optional<TerminalPosition> cursor_;
  std::optional<std::uint8_t> pen_;
  std::optional<bool> cursor_visible_;
  std::optional<CursorShape> cursor_shape_;
  // The terminal's area beyond the screen (right of column 80, below row 25) shows the PC's
  // black. Not known at the start, after a resize or a repaint, or after a command.
  bool outside_black_ = false;
  bool cursor_shape_sent_ = false;
  // The scroll region is the whole terminal, so a line feed above the bottom row only moves
  // down. Unknown at the start and after anyone else had the terminal.
  bool whole_scroll_region_ = false;
};

}  // namespace zolmar
