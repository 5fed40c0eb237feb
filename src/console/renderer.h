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
#include "console/terminal.h"

namespace zolmar {

struct RenderOptions {
  // The exact colours of the PC display as 24-bit colour, rather than the terminal's own
  // sixteen, whose brown is often a dark yellow.
  bool true_colour = false;
  // The terminal takes cursor shapes (DECSCUSR).
  bool cursor_shapes = true;
  // The terminal erases in the current background colour (bce), so a cleared screen can be
  // sent as one erase instead of a blank for every cell.
  bool background_erase = false;
};

// COLORTERM "truecolor" or "24bit" asks for 24-bit colour; TERM "linux" has no cursor shapes;
// TERM xterm*, rxvt* and linux* erase in the background colour.
RenderOptions RenderOptionsFromEnvironment();

// The SGR sequence for an attribute byte: foreground bits 0-3, background bits 4-6, blink bit 7.
std::string AttributeSequence(std::uint8_t attribute, bool true_colour);
// The shortest SGR sequence that changes the terminal's colours from one attribute to another:
// only the parts that differ, or the whole attribute when that is shorter.
std::string AttributeChange(std::uint8_t from, std::uint8_t to, bool true_colour);

class Renderer {
 public:
  explicit Renderer(RenderOptions options = {});

  // The terminal's size. A terminal smaller than the screen shows the part that fits, a larger
  // one the screen at its top left. A change of size draws the visible part again.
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
  bool EraseUniformBlanks(const Screen& screen, const ScreenDamage& damage, std::string& out);
  void MoveTo(TerminalPosition at, std::string& out);
  void SetPen(std::uint8_t attribute, std::string& out);

  RenderOptions options_;
  TerminalSize size_;
  std::array<FrontCell, kScreenRows * kScreenColumns> front_{};
  // What the terminal is known to be doing; nullopt when it is not known.
  std::optional<TerminalPosition> cursor_;
  std::optional<std::uint8_t> pen_;
  std::optional<bool> cursor_visible_;
  std::optional<CursorShape> cursor_shape_;
  bool cursor_shape_sent_ = false;
  // The scroll region is the whole terminal, so a line feed above the bottom row only moves
  // down. Unknown at the start and after anyone else had the terminal.
  bool whole_scroll_region_ = false;
};

}  // namespace zolmar
