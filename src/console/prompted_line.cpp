#include "console/prompted_line.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "console/line_editor.h"
#include "system/failure.h"

namespace zolmar {
namespace {

// Where the line stands on the screen and what of it the screen shows.
struct LineView {
  int row;  // cell of position 0; moves up when the window scrolls under the line
  int column;
  Text drawn;  // the line as last drawn
};

struct Cell {
  int row;
  int column;
};

Cell CellOf(const LineView& view, std::size_t position) {
  int linear = view.column - 1 + static_cast<int>(position);
  return {view.row + linear / kScreenColumns, linear % kScreenColumns + 1};
}

void MoveCursorTo(Screen& screen, const LineView& view, std::size_t position) {
  Cell cell = CellOf(view, position);
  screen.MoveCursor(cell.row, cell.column);
}

// The cell behind the last character is part of the line's room (the cursor stands there at the
// end), so the window scrolls up as soon as that cell would fall below it, as output that
// passes the right edge of the last row would.
void MakeRoom(Screen& screen, LineView& view, std::size_t length) {
  int rows_short = CellOf(view, length).row - kWindowBottom;
  for (int i = 0; i < rows_short; ++i) screen.ScrollWindowUp();
  if (rows_short > 0) view.row -= rows_short;
}

// Redraws from the first position that differs from what is shown, blanks the cells that the
// line no longer covers, and puts the cursor at the line's position.
void Redraw(Screen& screen, LineView& view, const EditLine& line) {
  MakeRoom(screen, view, line.buffer.size());
  std::size_t from = static_cast<std::size_t>(
      std::mismatch(line.buffer.begin(), line.buffer.end(), view.drawn.begin(), view.drawn.end())
          .first -
      line.buffer.begin());
  std::size_t end = std::max(line.buffer.size(), view.drawn.size());
  if (from < end) {
    // Room is made above, so no cell written here is the last one of the window: writing
    // never scrolls.
    MoveCursorTo(screen, view, from);
    for (std::size_t i = from; i < end; ++i) {
      screen.PutCharacter(i < line.buffer.size() ? static_cast<std::uint8_t>(line.buffer[i])
                                                 : kBlank);
    }
  }
  view.drawn = line.buffer;
  MoveCursorTo(screen, view, line.position);
}

// Hides the cursor when line input ends, however it ends.
class CursorShown {
 public:
  explicit CursorShown(Screen& screen) : screen_(screen) {}
  ~CursorShown() { screen_.SetCursorShape(CursorShape::kHidden); }
  CursorShown(const CursorShown&) = delete;
  CursorShown& operator=(const CursorShown&) = delete;

 private:
  Screen& screen_;
};

// Waits for the next key, or the end of input, with the cursor in the shape of the mode and the
// screen presented.
KeyPoll WaitForEditKey(Screen& screen, Keyboard& keyboard, EditMode mode) {
  screen.SetCursorShape(mode == EditMode::kInsert ? CursorShape::kInsert : CursorShape::kOverwrite);
  return WaitForKey(screen, keyboard);
}

// Typed characters that are already waiting behind the first one join it, up to a group of 16;
// the first other key that arrives is kept in `next`. Returns false when input ended during the
// collection.
bool CollectTypedGroup(Keyboard& keyboard, Text& group, KeyText& next) {
  while (group.size() < kMaxTypedGroup) {
    KeyPoll polled = keyboard.PollKey();
    if (polled.ended()) return false;
    if (!polled.has_key()) break;
    if (ClassifyKey(polled.key) != EditKey::kTyped) {
      next = std::move(polled.key);
      break;
    }
    group += polled.key;
  }
  return true;
}

enum class LineEnd { kEnter, kInputEnded };

// Edits one line behind the cursor until Enter, or until input ends. Break throws.
LineEnd EditOneLine(Screen& screen, Keyboard& keyboard, EditLine& line, LineView& view) {
  Redraw(screen, view, line);
  KeyText next;
  for (;;) {
    KeyText key = std::exchange(next, KeyText());
    if (key.empty()) {
      KeyPoll polled = WaitForEditKey(screen, keyboard, line.mode);
      if (polled.ended()) return LineEnd::kInputEnded;
      key = std::move(polled.key);
    }
    if (ClassifyKey(key) == EditKey::kTyped) {
      Text group = key;
      bool input_goes_on = CollectTypedGroup(keyboard, group, next);
      if (!AddTyped(line, group)) screen.Beep();  // one bell for the whole group
      Redraw(screen, view, line);
      if (!input_goes_on) return LineEnd::kInputEnded;
      continue;
    }
    KeyAction action = FeedKey(line, key);
    switch (action) {
      case KeyAction::kBell:
        screen.Beep();
        break;
      case KeyAction::kToggleKeyLabels:
        screen.ToggleKeyLabelRow();
        break;
      case KeyAction::kBreak:
        MoveCursorTo(screen, view, line.buffer.size());
        keyboard.DiscardTypeAhead();
        throw Break();
      case KeyAction::kLineDone:
        return LineEnd::kEnter;
      case KeyAction::kNone:
        break;
    }
    Redraw(screen, view, line);
  }
}

}  // namespace

Text ReadPromptedLine(Screen& screen, Keyboard& keyboard, std::string_view prompt) {
  CursorShown cursor(screen);
  for (;;) {
    screen.WriteText(prompt);
    screen.WriteText("? ");
    EditLine line;
    LineView view{screen.cursor_row(), screen.cursor_column(), Text()};
    LineEnd end = EditOneLine(screen, keyboard, line, view);
    MoveCursorTo(screen, view, line.buffer.size());
    if (end == LineEnd::kInputEnded) Fail(kInputPastEndOfFile);
    screen.NewLine();
    if (auto answer = TakeAnswer(line.buffer)) return *answer;
    // A refused line stays on the screen above an empty row, under it the message, and the
    // prompt again below that.
    screen.NewLine();
    screen.WriteText(kRedoFromStart);
    screen.NewLine();
  }
}

}  // namespace zolmar
