// The console model: clear, colour reset, output through the text window, scrolling, and the
// cursor a command leaves.
#include "console/screen.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fakes/fakes.h"

namespace zolmar {
namespace {

// Rows from 1 with text at their start; everything else as the test says.
void ExpectRowStarts(const Screen& screen, int row, const std::string& text) {
  // Compares only the first text.size() characters, so later cells of the row are not checked.
  EXPECT_EQ(screen.RowText(row).substr(0, text.size()), text) << "row " << row;
}

// True only if all 80 cells hold kBlank in exactly this attribute.
bool RowBlank(const Screen& screen, int row, std::uint8_t attribute) {
  for (int column = 1; column <= kScreenColumns; ++column) {
    if (screen.CharAt(row, column) != kBlank || screen.AttributeAt(row, column) != attribute) {
      return false;
    }
  }
  return true;
}

// Something in every cell, in colours, the cursor shown somewhere in the middle.
void Scribble(Screen& screen) {
  // Attributes run 0x10 to 0x7F and never equal 0x07, so no row stays blank by chance, and the
  // letters cycle A to Z across all visible cells.
  std::string cells;
  for (std::size_t i = 0; i < kVisibleBytes / 2; ++i) {
    cells += static_cast<char>('A' + i % 26);
    cells += static_cast<char>(0x10 + i % 0x70);
  }
  screen.WritePage(0, cells);
  screen.MoveCursor(13, 41);
  screen.SetCursorShape(CursorShape::kInsert);
}

// A cleared cell is kBlank in attribute 0x07; ResetColours only sets the current attribute back to
// kNormalAttribute.
TEST(Screen, ClearBlanksEveryRowAndHidesTheCursorAtTheTop) {
  Screen screen;
  Scribble(screen);
  screen.Clear();
  for (int row = 1; row <= kScreenRows; ++row) EXPECT_TRUE(RowBlank(screen, row, 0x07)) << row;
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_column(), 1);
  EXPECT_EQ(screen.cursor_shape(), CursorShape::kHidden);

  auto once = screen.page();
  screen.Clear();
  EXPECT_EQ(screen.page(), once) << "two clears leave what one leaves";

  Scribble(screen);
  auto before = screen.page();
  screen.ResetColours();
  EXPECT_EQ(screen.page(), before) << "the colour reset changes no cell";
  EXPECT_EQ(screen.attribute(), kNormalAttribute);
}

// With the key label row on, a clear blanks only rows 1 to kWindowBottom and row 25 keeps its
// labels; turning the row off blanks it at once.
TEST(Screen, KeyLabelRowOutlivesClears) {
  Screen screen;
  screen.ToggleKeyLabelRow();
  Scribble(screen);
  screen.Clear();
  for (int row = 1; row <= kWindowBottom; ++row) EXPECT_TRUE(RowBlank(screen, row, 0x07)) << row;
  // The keys 1 to 10, eight columns each.
  EXPECT_EQ(screen.RowText(kScreenRows),
            "1       2       3       4       5       6       7       8       9       10      ");

  screen.ToggleKeyLabelRow();
  EXPECT_TRUE(RowBlank(screen, kScreenRows, 0x07));
  screen.Clear();
  EXPECT_TRUE(RowBlank(screen, kScreenRows, 0x07));
}

// Each case first writes "bottom" on row 25 so the scrolling cases can show that row stays put. In
// "LF keeps the column", "AB" leaves the cursor at column 3, LF moves it to row 2 still in column
// 3, so "C" lands there and the cursor ends at column 4.
TEST(Screen, TeletypeOutput) {
  struct Case {
    const char* name;
    std::pair<int, int> start;
    std::string bytes;
    std::vector<std::pair<int, std::string>> rows;  // row, its start
    std::pair<int, int> cursor;
    // Most cases expect no beep.
    int beeps = 0;
  };
  const Case kCases[] = {
      {"CR LF starts the next row", {1, 1}, "AB\r\nC", {{1, "AB "}, {2, "C "}}, {2, 2}},
      {"CR alone goes back over the row", {3, 1}, "ABC\rx", {{3, "xBC "}}, {3, 2}},
      {"LF keeps the column", {1, 1}, "AB\nC", {{1, "AB "}, {2, "  C "}}, {2, 4}},
      {"BEL beeps and takes no cell", {1, 1}, "A\aB", {{1, "AB "}}, {1, 3}, 1},
      {"the right edge wraps",
       {5, 79},
       "xyz",
       {{5, std::string(78, ' ') + "xy"}, {6, "z "}},
       {6, 2}},
      {"LF on row 24 scrolls the window",
       {24, 1},
       "last\r\nnext",
       {{23, "last "}, {24, "next "}, {25, "bottom "}},
       {24, 5}},
      {"the right edge of row 24 scrolls",
       {24, 80},
       "ab",
       {{23, std::string(79, ' ') + "a"}, {24, "b "}, {25, "bottom "}},
       {24, 2}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::RecordingScreen screen;
    screen.Clear();
    screen.MoveCursor(kScreenRows, 1);
    screen.WriteText("bottom");
    screen.MoveCursor(c.start.first, c.start.second);
    screen.WriteTeletype(c.bytes);
    for (const auto& [row, text] : c.rows) ExpectRowStarts(screen, row, text);
    EXPECT_EQ(std::make_pair(screen.cursor_row(), screen.cursor_column()), c.cursor);
    EXPECT_EQ(screen.beeps(), c.beeps);
  }
}

// After the scroll, damage bit (row - 1) × 80 + column - 1 follows its row up: the 'x' written at
// (10,3) is reported at (9,3), while row 25's 'y' stays where it was.
TEST(Screen, ScrollMovesTheDamageWithItsRows) {
  Screen screen;
  screen.Clear();
  screen.TakeDamage();
  screen.MoveCursor(10, 3);
  screen.WriteText("x");
  screen.MoveCursor(kScreenRows, 1);
  screen.WriteText("y");
  screen.ScrollWindowUp();

  ScreenDamage damage = screen.TakeDamage();
  EXPECT_EQ(damage.window_scrolls, 1);
  auto cell = [](int row, int column) {
    return static_cast<std::size_t>((row - 1) * kScreenColumns + column - 1);
  };
  EXPECT_TRUE(damage.cells.test(cell(9, 3))) << "the written cell moved up with its row";
  EXPECT_FALSE(damage.cells.test(cell(10, 3)));
  EXPECT_TRUE(damage.cells.test(cell(kScreenRows, 1))) << "row 25 does not scroll";
  EXPECT_TRUE(damage.cells.test(cell(kWindowBottom, 80))) << "the new blank row";
  EXPECT_EQ(screen.CharAt(9, 3), 'x');
  EXPECT_EQ(screen.CharAt(kScreenRows, 1), 'y');
  // TakeDamage empties the record, so a second call reports no scroll.
  EXPECT_EQ(screen.TakeDamage().window_scrolls, 0) << "damage is taken once";
}

// Bytes from kVisibleBytes on change the page but no cell, so no damage; of "ABCD" written two
// bytes before the page end only "AB" are kept.
TEST(Screen, PageBytesBeyondTheVisibleCells) {
  Screen screen;
  screen.TakeDamage();
  auto before = screen.page();
  screen.WritePage(kVisibleBytes, "invisible");
  screen.WritePage(kPageBytes - 2, "ABCD");
  EXPECT_TRUE(screen.TakeDamage().cells.none());
  for (int row = 1; row <= kScreenRows; ++row) EXPECT_TRUE(RowBlank(screen, row, 0x07)) << row;
  EXPECT_EQ(screen.page()[kPageBytes - 2], 'A');
  EXPECT_EQ(screen.page()[kPageBytes - 1], 'B') << "the rest falls off the page";
  EXPECT_EQ(screen.page()[kVisibleBytes], 'i');
  EXPECT_EQ(before[kVisibleBytes + 20], screen.page()[kVisibleBytes + 20]);
}

// A reported row of 25, or a position past the screen, scrolls the window once and puts the cursor
// at (24,1), so "top" moves from row 2 to row 1.
TEST(Screen, TakesTheCursorACommandLeft) {
  struct Case {
    const char* name;
    std::optional<std::pair<int, int>> reported;  // nullopt: the terminal did not answer
    std::pair<int, int> cursor;
    bool scrolled;
  };
  const Case kCases[] = {
      {"within the window", {{10, 5}}, {10, 5}, false},
      {"no answer keeps the model's cursor", std::nullopt, {7, 7}, false},
      {"on row 25 the window scrolls", {{25, 9}}, {24, 1}, true},
      {"beyond the screen is its last row", {{40, 120}}, {24, 1}, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::RecordingScreen screen;
    screen.Clear();
    screen.MoveCursor(2, 1);
    screen.WriteText("top");
    screen.MoveCursor(7, 7);
    screen.cursor_after_command = c.reported;
    // Damage is emptied before AfterCommand, so window_scrolls counts only what the command's
    // cursor caused.
    screen.TakeDamage();
    screen.AfterCommand();
    EXPECT_EQ(std::make_pair(screen.cursor_row(), screen.cursor_column()), c.cursor);
    EXPECT_EQ(screen.TakeDamage().window_scrolls, c.scrolled ? 1 : 0);
    ExpectRowStarts(screen, c.scrolled ? 1 : 2, "top");
  }
}

}  // namespace
}  // namespace zolmar
