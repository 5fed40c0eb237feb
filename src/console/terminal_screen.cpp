#include "console/terminal_screen.h"

#include <unistd.h>

#include <algorithm>

#include "system/write_all.h"

namespace zolmar {

TerminalScreen::TerminalScreen(TerminalGuard& guard, const TerminalProfile& profile)
    : guard_(guard), renderer_(profile), palette_(profile.palette) {}

TerminalScreen::~TerminalScreen() {
  try {
    Flush();
  } catch (...) {
    // Out of memory while building the last frame: the guard still restores the terminal.
  }
}

void TerminalScreen::Beep() {
  Flush();
  // A beep that cannot be written is not worth failing for.
  WriteAll(STDOUT_FILENO, "\a");
}

void TerminalScreen::Flush() {
  // While a command has the terminal the damage waits; it is drawn after the command.
  if (guard_.handed_over()) return;
  // A signal has asked for a repaint: every visible cell is drawn again, but those a command left.
  if (guard_.ServiceSignals()) renderer_.Repaint();
  ScreenDamage damage = TakeDamage();
  if (!guard_.has_terminal()) return;
  renderer_.SetSize(guard_.Size());
  guard_.Write(renderer_.Frame(*this, damage));
  if (renderer_.cursor_shape_sent()) guard_.NoteCursorShapeChanged();
}

void TerminalScreen::HandOverForCommand() {
  if (!guard_.has_terminal()) return;
  Flush();
  TerminalSize size = guard_.Size();
  TerminalPosition cursor{std::min(cursor_row(), size.rows),
                          std::min(cursor_column(), size.columns)};
  // The command starts in the PC's colours, light grey on black, as it did on the PC.
  guard_.HandOver(cursor, AttributeSequence(kNormalAttribute, palette_));
}

void TerminalScreen::AdoptCommandOutput() {
  if (!guard_.has_terminal()) return;
  std::optional<TerminalPosition> cursor = guard_.TakeBack();
  renderer_.AdoptForeignCells();
  if (cursor) MoveCursor(cursor->row, cursor->column);
}

}  // namespace zolmar
