// The renderer, judged by effect: its frames are fed into a terminal in memory, and what that
// terminal then shows is compared with the model.
#include "console/renderer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/terminal_geometry.h"
#include "fakes/fakes.h"
#include "harness/virtual_terminal.h"
#include "system/cp437.h"

namespace zolmar {
namespace {

// Colours as a terminal holds them: a palette index 0-255, kRgb | 24-bit colour, or -1 for the
// terminal's own.
constexpr int kDefaultColour = -1;
constexpr int kRgb = 0x1000000;

struct Pen {
  int fg = kDefaultColour;
  int bg = kDefaultColour;
  bool blink = false;
  bool bold = false;
  friend bool operator==(const Pen&, const Pen&) = default;
  friend void PrintTo(const Pen& pen, std::ostream* out) {
    *out << "fg " << pen.fg << " bg " << pen.bg << (pen.blink ? " blink" : "")
         << (pen.bold ? " bold" : "");
  }
};

// The terminal the frames go to: a terminal in memory (libvterm) that wraps at once when a
// character lands in the last column with autowrap on (as terminals without the deferred wrap
// do), so a renderer that writes the bottom right cell carelessly scrolls it. A sequence it does
// not know fails the test.
class TerminalInMemory {
 public:
  struct Cell {
    std::string text;
    Pen pen;
  };

  TerminalInMemory(int rows, int columns)
      : terminal_(rows, columns, e2e::VirtualTerminal::Wrap::kAtOnce) {}

  TerminalSize size() const { return {terminal_.rows(), terminal_.columns()}; }
  Cell At(int row, int column) const {
    e2e::Cell cell = terminal_.CellAt(row, column);
    auto colour = [](bool is_default, int index, std::uint32_t rgb) {
      return is_default ? kDefaultColour : index >= 0 ? index : kRgb | static_cast<int>(rgb);
    };
    return {cell.text,
            Pen{colour(cell.fg_default, cell.fg_index, cell.fg_rgb),
                colour(cell.bg_default, cell.bg_index, cell.bg_rgb), cell.blink, cell.bold}};
  }
  // Something other than the renderer draws on the terminal (a command, a stray write).
  void Draw(int row, int column, std::string_view ascii) { terminal_.Draw(row, column, ascii); }
  int cursor_row() const { return terminal_.cursor_row(); }
  int cursor_column() const { return terminal_.cursor_column(); }
  bool cursor_visible() const { return terminal_.cursor_visible(); }
  e2e::CursorForm cursor_form() const { return terminal_.cursor_form(); }
  bool cursor_blink() const { return terminal_.cursor_blink(); }

  void Feed(std::string_view bytes) {
    terminal_.Feed(bytes);
    EXPECT_THAT(terminal_.unknown(), ::testing::IsEmpty());
  }

 private:
  e2e::VirtualTerminal terminal_;
};

// CGA colour number to the ANSI colour the terminal shows for it.
constexpr int kAnsiOfCga[8] = {0, 4, 2, 6, 1, 5, 3, 7};

Pen IndexedPen(std::uint8_t attribute) {
  return Pen{kAnsiOfCga[attribute & 7] + (attribute & 8), kAnsiOfCga[(attribute >> 4) & 7],
             (attribute & 0x80) != 0};
}

// Every cell the terminal shows of the screen is the model's cell, in its colours (but one
// that a test drew on the terminal itself).
void ExpectShowsModel(const TerminalInMemory& terminal, const Screen& screen,
                      std::optional<TerminalPosition> except = std::nullopt) {
  int mismatches = 0;
  for (int row = 1; row <= std::min(terminal.size().rows, kScreenRows); ++row) {
    for (int column = 1; column <= std::min(terminal.size().columns, kScreenColumns); ++column) {
      if (except == TerminalPosition{row, column}) continue;
      const auto& cell = terminal.At(row, column);
      bool same = cell.text == Cp437ToUtf8(screen.CharAt(row, column)) &&
                  cell.pen == IndexedPen(screen.AttributeAt(row, column));
      if (!same && ++mismatches <= 5) {
        ADD_FAILURE() << "row " << row << " column " << column << ": shows '" << cell.text
                      << "', model has " << int{screen.CharAt(row, column)};
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// A model with something in every row: the row number, a run of box characters, colours.
void FillScreen(Screen& screen) {
  for (int row = 1; row <= kScreenRows; ++row) {
    screen.MoveCursor(row, 1);
    screen.WriteText("row " + std::to_string(row) + " \xC9\xCD\xCD\xBB");
  }
  std::string cells;
  for (int i = 0; i < 16; ++i) cells += std::string("\x01") + static_cast<char>(0x10 * (i % 8) + i);
  screen.WritePage(2 * (2 * kScreenColumns + 20), cells);  // row 3, from column 21
  screen.MoveCursor(1, 1);
}

void Render(Renderer& renderer, Screen& screen, TerminalInMemory& terminal) {
  renderer.SetSize(terminal.size());
  terminal.Feed(renderer.Frame(screen, screen.TakeDamage()));
}

// The terminal beyond the screen (right of column 80, below row 25) is blank in the PC's black.
void ExpectOutsideIsBlack(const TerminalInMemory& terminal) {
  for (int row = 1; row <= terminal.size().rows; ++row) {
    for (int column = 1; column <= terminal.size().columns; ++column) {
      if (row <= kScreenRows && column <= kScreenColumns) continue;
      SCOPED_TRACE(::testing::Message() << "outside at " << row << "," << column);
      ASSERT_EQ(terminal.At(row, column).text, " ");
      ASSERT_EQ(terminal.At(row, column).pen.bg, 0);
    }
  }
}

TEST(Renderer, FirstFrameDrawsEveryCellAndLeavesTheCursorHidden) {
  Screen screen;
  FillScreen(screen);
  // The bottom right cell, whose careless writing scrolls a terminal.
  screen.WritePage(kVisibleBytes - 2, "Z\x4F");
  screen.MoveCursor(7, 9);
  Renderer renderer;
  TerminalInMemory terminal(25, 80);
  Render(renderer, screen, terminal);
  ExpectShowsModel(terminal, screen);
  EXPECT_EQ(terminal.At(1, 1).text, "r");  // nothing scrolled
  EXPECT_EQ(terminal.At(25, 80).text, "Z");
  EXPECT_EQ(terminal.At(3, 21).text, "\u263A");  // 01h as its symbol
  EXPECT_EQ(terminal.cursor_row(), 7);
  EXPECT_EQ(terminal.cursor_column(), 9);
  EXPECT_FALSE(terminal.cursor_visible());

  // Only the last cells of the screen change: still nothing scrolls.
  screen.WritePage(kVisibleBytes - 4, "xxyy");
  Render(renderer, screen, terminal);
  ExpectShowsModel(terminal, screen);
  EXPECT_EQ(terminal.At(1, 1).text, "r");
}

// Each PC colour in the four palettes: the terminal's own eight with bold for the bright ones,
// its own sixteen (ANSI order), the nearest entry of the 256-colour palette's fixed part, the VGA
// value.
TEST(Renderer, MapsAttributesToTerminalColours) {
  struct Case {
    const char* name;
    int sixteen;
    int of256;
    std::uint32_t rgb;
  };
  const Case kColours[16] = {
      {"black", 0, 16, 0x000000},        {"blue", 4, 19, 0x0000AA},
      {"green", 2, 34, 0x00AA00},        {"cyan", 6, 37, 0x00AAAA},
      {"red", 1, 124, 0xAA0000},         {"magenta", 5, 127, 0xAA00AA},
      {"brown", 3, 130, 0xAA5500},       {"light grey", 7, 248, 0xAAAAAA},
      {"dark grey", 8, 240, 0x555555},   {"light blue", 12, 63, 0x5555FF},
      {"light green", 10, 83, 0x55FF55}, {"light cyan", 14, 87, 0x55FFFF},
      {"light red", 9, 203, 0xFF5555},   {"light magenta", 13, 207, 0xFF55FF},
      {"yellow", 11, 227, 0xFFFF55},     {"white", 15, 231, 0xFFFFFF},
  };
  auto colour_in = [&](Palette palette, int colour) {
    const Case& c = kColours[colour];
    return palette == Palette::kEight     ? c.sixteen & 7
           : palette == Palette::kSixteen ? c.sixteen
           : palette == Palette::k256     ? c.of256
                                          : kRgb | static_cast<int>(c.rgb);
  };
  auto bold_in = [](Palette palette, int colour) {
    return palette == Palette::kEight && colour >= 8;
  };
  for (Palette palette :
       {Palette::kEight, Palette::kSixteen, Palette::k256, Palette::kTrueColour}) {
    for (int colour = 0; colour < 16; ++colour) {
      SCOPED_TRACE(::testing::Message()
                   << kColours[colour].name << ", palette " << static_cast<int>(palette));
      for (int background : {0, 1, 7}) {
        for (bool blink : {false, true}) {
          auto attribute = static_cast<std::uint8_t>(colour | background << 4 | (blink ? 0x80 : 0));
          TerminalInMemory terminal(1, 4);
          terminal.Feed(AttributeSequence(attribute, palette) + "A");
          EXPECT_EQ(terminal.At(1, 1).pen,
                    (Pen{colour_in(palette, colour), colour_in(palette, background), blink,
                         bold_in(palette, colour)}));
        }
      }
      if (colour < 8) {  // as a background, under white
        TerminalInMemory terminal(1, 4);
        terminal.Feed(AttributeSequence(static_cast<std::uint8_t>(colour << 4 | 0x0F), palette) +
                      "A");
        EXPECT_EQ(terminal.At(1, 1).pen.bg, colour_in(palette, colour));
      }
    }
  }
}

TEST(Renderer, ChangesOnlyTheColoursThatDiffer) {
  struct Case {
    std::uint8_t from;
    std::uint8_t to;
    std::size_t longest;  // bytes, indexed colours
  };
  const Case kCases[] = {
      {0x1E, 0x1F, 5},   // foreground only
      {0x1F, 0x4F, 5},   // background only
      {0x1F, 0x17, 5},   // the bright foreground off (bold off, in eight colours)
      {0x1F, 0x9F, 4},   // blink on
      {0x9F, 0x1F, 5},   // blink off
      {0x07, 0x70, 8},   // both colours
      {0x87, 0x70, 10},  // everything: the whole attribute is as short
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << std::hex << int{c.from} << " to " << int{c.to});
    for (Palette palette :
         {Palette::kEight, Palette::kSixteen, Palette::k256, Palette::kTrueColour}) {
      std::string change = AttributeChange(c.from, c.to, palette);
      TerminalInMemory terminal(1, 4);
      terminal.Feed(AttributeSequence(c.from, palette) + change + "A");
      TerminalInMemory whole(1, 4);
      whole.Feed(AttributeSequence(c.to, palette) + "A");
      EXPECT_EQ(terminal.At(1, 1).pen, whole.At(1, 1).pen);
      EXPECT_LE(change.size(), AttributeSequence(c.to, palette).size());
      if (palette == Palette::kSixteen) {
        EXPECT_LE(change.size(), c.longest);
      }
    }
  }
}

TEST(Renderer, AWholeFrameCostsLittleMoreThanItsCharacters) {
  // Every cell in one colour: the characters, one colour, a short move to each next row.
  Screen screen;
  for (int row = 1; row <= kScreenRows; ++row) {
    screen.WritePage(2 * (row - 1) * kScreenColumns, [] {
      std::string cells;
      for (int column = 0; column < kScreenColumns; ++column) cells += "x\x1F";
      return cells;
    }());
  }
  Renderer renderer;
  TerminalInMemory terminal(25, 80);
  renderer.SetSize(terminal.size());
  std::string frame = renderer.Frame(screen, screen.TakeDamage());
  terminal.Feed(frame);
  ExpectShowsModel(terminal, screen);
  EXPECT_LE(frame.size(), std::size_t{kScreenRows * kScreenColumns + (kScreenRows - 1) * 2 + 64});
}

TEST(Renderer, AClearedScreenIsOneEraseWhereTheTerminalErasesInColour) {
  TerminalProfile erasing;
  erasing.background_erase = true;
  struct Case {
    const char* name;
    TerminalProfile options;
    TerminalSize size;
    bool erases;
  };
  const Case kCases[] = {
      {"erases in colour", erasing, {25, 80}, true},
      {"smaller terminal", erasing, {10, 40}, true},
      // The screen's cells are drawn, then the area beyond it is blanked in black.
      {"larger terminal", erasing, {30, 100}, false},
      {"erases in its own colour", TerminalProfile{}, {25, 80}, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    FillScreen(screen);
    Renderer renderer(c.options);
    TerminalInMemory terminal(c.size.rows, c.size.columns);
    for (int row = 1; row <= c.size.rows; ++row) {
      terminal.Draw(row, 1, std::string(static_cast<std::size_t>(c.size.columns), '#'));
    }
    Render(renderer, screen, terminal);

    screen.Clear();
    renderer.SetSize(terminal.size());
    std::string frame = renderer.Frame(screen, screen.TakeDamage());
    terminal.Feed(frame);
    ExpectShowsModel(terminal, screen);
    EXPECT_EQ(frame.find("\x1b[2J") != std::string::npos, c.erases);
    if (c.erases) {
      EXPECT_LT(frame.size(), 64u);
    }
    ExpectOutsideIsBlack(terminal);
  }
}

TEST(Renderer, KeepsACommandsOutputBesideACellTheModelWrites) {
  TerminalProfile erasing;
  erasing.background_erase = true;
  testing::RecordingScreen screen;
  screen.Clear();
  Renderer renderer(erasing);
  TerminalInMemory terminal(25, 80);
  Render(renderer, screen, terminal);

  // The command leaves text and a scroll region of its own.
  terminal.Draw(3, 1, "command output line");
  terminal.Feed("\x1b[5;10r");
  screen.cursor_after_command = {{4, 1}};
  screen.AfterCommand();
  renderer.AdoptForeignCells();
  Render(renderer, screen, terminal);

  // A blank on an otherwise blank screen.
  screen.MoveCursor(3, 30);
  screen.WriteText(" ");
  Render(renderer, screen, terminal);
  EXPECT_EQ(terminal.At(3, 1).text, "c") << "no erase over the command's output";

  // Full rows across the command's scroll region.
  for (int row = 8; row <= 12; ++row) {
    screen.MoveCursor(row, 1);
    screen.WriteText(std::string(kScreenColumns, static_cast<char>('a' + row)));
  }
  Render(renderer, screen, terminal);
  EXPECT_EQ(terminal.At(3, 1).text, "c");
  for (int row = 8; row <= 12; ++row) {
    EXPECT_EQ(terminal.At(row, 1).text, std::string(1, static_cast<char>('a' + row))) << row;
    EXPECT_EQ(terminal.At(row, 80).text, std::string(1, static_cast<char>('a' + row))) << row;
  }
  EXPECT_EQ(terminal.At(13, 1).text, " ") << "nothing scrolled";
}

TEST(Renderer, SendsOnlyWhatChanged) {
  Screen screen;
  FillScreen(screen);
  Renderer renderer;
  TerminalInMemory terminal(25, 80);
  Render(renderer, screen, terminal);

  // Mark every cell on the terminal: a frame that sends a cell overwrites its mark.
  for (int row = 1; row <= 25; ++row) terminal.Draw(row, 1, std::string(80, '#'));
  EXPECT_EQ(renderer.Frame(screen, screen.TakeDamage()), "") << "nothing changed";

  screen.MoveCursor(5, 1);
  screen.WriteText("row");  // the bytes it already held: nothing to send
  screen.WriteText("!");    // one cell that changes
  screen.WritePage(2 * (9 * kScreenColumns + 4), "r\x1E");  // same character, new colour
  Render(renderer, screen, terminal);
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      bool changed = (row == 5 && column == 4) || (row == 10 && column == 5);
      EXPECT_EQ(terminal.At(row, column).text != "#", changed) << row << "," << column;
    }
  }
  EXPECT_EQ(terminal.At(5, 4).text, "!");
  EXPECT_EQ(terminal.At(10, 5).pen, IndexedPen(0x1E));
}

TEST(Renderer, ScrollsTheWindowOnTheTerminal) {
  for (TerminalSize size : {TerminalSize{25, 80}, TerminalSize{30, 100}, TerminalSize{10, 80}}) {
    SCOPED_TRACE(::testing::Message() << size.rows << "x" << size.columns);
    Screen screen;
    FillScreen(screen);
    Renderer renderer;
    TerminalInMemory terminal(size.rows, size.columns);
    Render(renderer, screen, terminal);

    // A mark that moves with the terminal's scroll, and is not drawn over afterwards.
    terminal.Draw(10, 40, "#");
    screen.MoveCursor(kWindowBottom, 1);
    screen.NewLine();
    screen.NewLine();
    screen.WriteText("new");
    Render(renderer, screen, terminal);

    EXPECT_EQ(terminal.At(8, 40).text, "#");
    ExpectShowsModel(terminal, screen, TerminalPosition{8, 40});
    ExpectOutsideIsBlack(terminal);
    EXPECT_EQ(screen.RowText(1).substr(0, 6), "row 3 ");
    if (size.rows >= 25) {
      EXPECT_EQ(terminal.At(25, 1).text, "r") << "row 25 stays";
    }
  }
}

TEST(Renderer, ShowsThePartThatFitsAndRepaintsOnResize) {
  Screen screen;
  FillScreen(screen);
  screen.WritePage(2 * 40, "X\x07");                     // row 1, column 41
  screen.WritePage(2 * (10 * kScreenColumns), "Y\x07");  // row 11, column 1
  screen.MoveCursor(20, 70);
  Renderer renderer;

  TerminalInMemory small(10, 40);
  Render(renderer, screen, small);
  ExpectShowsModel(small, screen);
  EXPECT_EQ(small.At(1, 40).text, " ") << "column 41 must not land in column 40";
  EXPECT_EQ(small.cursor_row(), 10);
  EXPECT_EQ(small.cursor_column(), 40);

  // Larger than the screen: the screen at the top left, the rest in the PC's black, whether the
  // terminal erases in colour or the blanks are written.
  for (bool erasing : {false, true}) {
    SCOPED_TRACE(erasing ? "erases in colour" : "blanks written");
    TerminalProfile options;
    options.background_erase = erasing;
    Renderer wide(options);
    TerminalInMemory large(30, 100);
    for (int row = 1; row <= 30; ++row) large.Draw(row, 1, std::string(100, '#'));
    Render(wide, screen, large);
    ExpectShowsModel(large, screen);
    ExpectOutsideIsBlack(large);
    EXPECT_EQ(large.cursor_row(), 20);
    EXPECT_EQ(large.cursor_column(), 70);

    // Drawn once: a change on the screen sends nothing beyond it.
    screen.WritePage(0, "Z\x1e");
    std::string frame = wide.Frame(screen, screen.TakeDamage());
    EXPECT_LT(frame.size(), 40u) << frame;
    large.Feed(frame);
    ExpectShowsModel(large, screen);

    // The same size again, but the terminal has lost its cells (shrunk and grown back); and
    // after a command drew on it.
    TerminalInMemory regrown(30, 100);
    wide.Repaint();
    Render(wide, screen, regrown);
    ExpectShowsModel(regrown, screen);
    ExpectOutsideIsBlack(regrown);
    regrown.Draw(26, 1, "command");
    regrown.Draw(3, 90, "output");
    wide.AdoptForeignCells();
    screen.WritePage(0, "W\x1e");
    Render(wide, screen, regrown);
    ExpectOutsideIsBlack(regrown);
  }
}

TEST(Renderer, CursorShowsTheEditingMode) {
  struct Case {
    CursorShape shape;
    bool visible;
    e2e::CursorForm form;  // blinking, where one is set
  };
  const Case kCases[] = {
      {CursorShape::kHidden, false, e2e::CursorForm::kNotSet},
      {CursorShape::kOverwrite, true, e2e::CursorForm::kUnderline},
      {CursorShape::kInsert, true, e2e::CursorForm::kBlock},
  };
  for (const Case& c : kCases) {
    Screen screen;
    Renderer renderer;
    TerminalInMemory terminal(25, 80);
    screen.MoveCursor(12, 30);
    screen.SetCursorShape(c.shape);
    Render(renderer, screen, terminal);
    EXPECT_EQ(terminal.cursor_visible(), c.visible);
    EXPECT_EQ(terminal.cursor_form(), c.form);
    EXPECT_EQ(terminal.cursor_blink(), c.form != e2e::CursorForm::kNotSet);
    EXPECT_EQ(terminal.cursor_row(), 12);
    EXPECT_EQ(terminal.cursor_column(), 30);

    // Drawing elsewhere brings the cursor back where it was, in its shape.
    screen.WriteText("abc");
    screen.MoveCursor(12, 33);
    Render(renderer, screen, terminal);
    EXPECT_EQ(terminal.cursor_visible(), c.visible);
    EXPECT_EQ(terminal.cursor_column(), 33);
  }
}

TEST(Renderer, KeepsWhatACommandLeftUntilTheModelWritesThere) {
  testing::RecordingScreen screen;
  FillScreen(screen);
  Renderer renderer;
  TerminalInMemory terminal(25, 80);
  Render(renderer, screen, terminal);

  // The command prints over rows 3 and 4 and leaves the cursor on row 4.
  terminal.Draw(3, 1, "command output line");
  terminal.Draw(4, 1, "C:\\>");
  screen.cursor_after_command = {{4, 5}};
  screen.AfterCommand();
  renderer.AdoptForeignCells();
  Render(renderer, screen, terminal);
  EXPECT_EQ(terminal.At(3, 1).text, "c");
  EXPECT_EQ(terminal.At(4, 1).text, "C");
  EXPECT_EQ(terminal.cursor_row(), 4);
  EXPECT_EQ(terminal.cursor_column(), 5);

  // A repaint leaves them too.
  renderer.Repaint();
  Render(renderer, screen, terminal);
  EXPECT_EQ(terminal.At(3, 1).text, "c");

  // The model writes bytes it already held there ("row 3"): they reach the terminal.
  screen.MoveCursor(3, 1);
  screen.WriteText("row");
  Render(renderer, screen, terminal);
  EXPECT_EQ(terminal.At(3, 1).text, "r");
  EXPECT_EQ(terminal.At(3, 3).text, "w");
  EXPECT_EQ(terminal.At(3, 4).text, "m") << "cells not written stay the command's";
}

TEST(Renderer, CommandEndingOnTheBottomRowScrollsTheWindow) {
  testing::RecordingScreen screen;
  screen.Clear();
  Renderer renderer;
  TerminalInMemory terminal(25, 80);
  Render(renderer, screen, terminal);

  terminal.Draw(24, 1, "last line");
  terminal.Draw(25, 1, "prompt");
  screen.cursor_after_command = {{25, 7}};
  screen.AfterCommand();
  renderer.AdoptForeignCells();
  Render(renderer, screen, terminal);
  EXPECT_EQ(terminal.At(23, 1).text, "l") << "the window scrolled on the terminal";
  EXPECT_EQ(terminal.At(24, 1).text, " ");
  EXPECT_EQ(terminal.At(24, 1).pen, IndexedPen(kNormalAttribute));
  EXPECT_EQ(terminal.At(25, 1).text, "p") << "row 25 is outside the window";
  EXPECT_EQ(terminal.cursor_row(), 24);
  EXPECT_EQ(terminal.cursor_column(), 1);
}

}  // namespace
}  // namespace zolmar
