// The console on a real terminal: zolmar in a pseudo-terminal, what it draws read back through
// libvterm. Screen images cell by cell in their colours, the terminal mode put back on every way
// out, repaints after a resize, and what a command leaves on the terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "harness/installation.h"

namespace zolmar::e2e {
namespace {

// A screen image file at the start of the colour text page: header, then the cells.
std::string ImageFile(std::string_view data) {
  std::string file = "\xFD";
  for (std::uint16_t word :
       {std::uint16_t{0xB800}, std::uint16_t{0}, static_cast<std::uint16_t>(data.size())}) {
    file += static_cast<char>(word & 0xFF);
    file += static_cast<char>(word >> 8);
  }
  return file + std::string(data);
}

struct ImageCell {
  char character;
  std::uint8_t attribute;
};

// Cells from row 1, column 1 on, row by row.
std::string Cells(std::initializer_list<ImageCell> cells) {
  std::string data;
  for (const ImageCell& cell : cells) {
    data += cell.character;
    data += static_cast<char>(cell.attribute);
  }
  return data;
}

std::string Row(std::string_view text, std::uint8_t attribute) {
  std::string data;
  for (std::size_t column = 0; column < 80; ++column) {
    data += column < text.size() ? text[column] : ' ';
    data += static_cast<char>(attribute);
  }
  return data;
}

// The key prompt after a failure throws away keys typed in its first moments: a key is pressed
// until the run ends.
int PressKeysUntilExit(PtySession& session) {
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (session.running() && std::chrono::steady_clock::now() < deadline) {
    session.Type("x");
    session.WaitFor([&] { return !session.running(); }, 100ms);
  }
  return session.WaitForExit();
}

// CGA colour number to the palette index of the terminal's sixteen colours.
constexpr int kAnsiOfCga[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

constexpr std::uint32_t kVgaPalette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// A menu screen that shows the colours, the character set and blinking on rows 1 to 5.
std::string ColourfulImage() {
  std::string data = Row("Transfer type", 0x1E);
  for (int colour = 0; colour < 16; ++colour) {
    data += static_cast<char>('A' + colour);
    data += static_cast<char>(colour);
  }
  for (int column = 16; column < 80; ++column) data += " \x07";
  for (int colour = 0; colour < 8; ++colour) {
    data += '*';
    data += static_cast<char>(colour << 4 | 0x0F);
  }
  for (int column = 8; column < 80; ++column) data += " \x07";
  data += Cells({{'\x01', 0x07},
                 {'\xC9', 0x07},
                 {'\xCD', 0x07},
                 {'\xBB', 0x07},
                 {'\xDB', 0x07},
                 {'\xB0', 0x07},
                 {'\x81', 0x07},
                 {'\x7F', 0x07},
                 {'\0', 0x07},
                 {'\xFF', 0x07}});
  for (int column = 10; column < 80; ++column) data += " \x07";
  data += Cells({{'B', 0x8E}, {'b', 0xCF}});
  return data;
}

TEST(Console, ScreenImageIsDrawnCellByCellInItsColoursOnTheClearedScreen) {
  Installation install;
  install.dir.Write("TTYPE.BSV", ImageFile(ColourfulImage()));
  PtySession session(install.Options());
  ASSERT_TRUE(session.WaitFor([&] { return session.CellAt(5, 2).text == "b"; }))
      << session.ScreenText();

  EXPECT_EQ(session.RowText(1), "Transfer type");
  Cell title = session.CellAt(1, 1);
  EXPECT_EQ(title.fg_index, 11);  // yellow
  EXPECT_EQ(title.bg_index, 4);   // on blue
  EXPECT_EQ(session.CellAt(1, 80).bg_index, 4);

  for (int colour = 0; colour < 16; ++colour) {
    SCOPED_TRACE(colour);
    Cell cell = session.CellAt(2, colour + 1);
    EXPECT_EQ(cell.text, std::string(1, static_cast<char>('A' + colour)));
    EXPECT_EQ(cell.fg_index, kAnsiOfCga[colour]);
    EXPECT_EQ(cell.bg_index, 0);
    EXPECT_FALSE(cell.blink);
  }
  for (int colour = 0; colour < 8; ++colour) {
    SCOPED_TRACE(colour);
    Cell cell = session.CellAt(3, colour + 1);
    EXPECT_EQ(cell.fg_index, 15);
    EXPECT_EQ(cell.bg_index, kAnsiOfCga[colour]);
  }
  const std::string glyphs = "\u263A\u2554\u2550\u2557\u2588\u2591\u00FC\u2302  ";
  EXPECT_EQ(session.Row(4).substr(0, glyphs.size()), glyphs);
  EXPECT_TRUE(session.CellAt(5, 1).blink);
  EXPECT_EQ(session.CellAt(5, 1).fg_index, 11);
  EXPECT_TRUE(session.CellAt(5, 2).blink) << "background bit 3 blinks";
  EXPECT_EQ(session.CellAt(5, 2).bg_index, 1);

  // The rest of the screen as the clear left it: blanks, grey on black, down to row 25.
  for (int row : {5, 6, 24, 25}) {
    for (int column : {3, 40, 80}) {
      SCOPED_TRACE(::testing::Message() << row << "," << column);
      Cell cell = session.CellAt(row, column);
      EXPECT_EQ(cell.text, " ");
      EXPECT_EQ(cell.fg_index, 7);
      EXPECT_EQ(cell.bg_index, 0);
    }
  }
  EXPECT_FALSE(session.cursor_visible());
}

// Where the terminal takes more than its own sixteen colours, which follow its theme, the PC's
// colours are sent as colours no theme changes: exactly as 24-bit colour where COLORTERM says
// so, else as the nearest entries of the 256-colour palette where TERM names such a terminal.
TEST(Console, TerminalsWithMoreColoursShowThePcPalette) {
  // The nearest fixed entries of the 256-colour palette (xterm's values, which libvterm does
  // not share: its colours are not compared), in the PC's colour order.
  constexpr int k256Of[16] = {16,  19, 34, 37, 124, 127, 130, 248,
                              240, 63, 83, 87, 203, 207, 227, 231};
  struct Case {
    const char* term;
    const char* colour_term;
    bool exact;
  };
  const Case kCases[] = {
      {"xterm-256color", "", false},
      {"tmux-256color", "", false},
      {"xterm-256color", "truecolor", true},
      {"xterm", "24bit", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "TERM=" << c.term << " COLORTERM=" << c.colour_term);
    Installation install;
    install.dir.Write("TTYPE.BSV", ImageFile(ColourfulImage()));
    RunOptions options = install.Options();
    options.env["TERM"] = c.term;
    if (*c.colour_term) options.env["COLORTERM"] = c.colour_term;
    PtySession session(options);
    ASSERT_TRUE(session.WaitFor([&] { return session.CellAt(5, 2).text == "b"; }));
    for (int colour = 0; colour < 16; ++colour) {
      SCOPED_TRACE(colour);
      Cell cell = session.CellAt(2, colour + 1);
      EXPECT_EQ(cell.fg_index, c.exact ? -1 : k256Of[colour]);
      if (c.exact) {
        EXPECT_EQ(cell.fg_rgb, kVgaPalette[colour]);
      }
      EXPECT_EQ(cell.bg_index, c.exact ? -1 : 16);
      if (colour < 8) {
        Cell under_white = session.CellAt(3, colour + 1);
        EXPECT_EQ(under_white.bg_index, c.exact ? -1 : k256Of[colour]);
        if (c.exact) {
          EXPECT_EQ(under_white.bg_rgb, kVgaPalette[colour]);
        }
      }
    }
    EXPECT_TRUE(session.CellAt(5, 1).blink);
  }
}

TEST(Console, ShortImageShowsItsPartThenBadFileMode) {
  Installation install;
  std::string file = ImageFile(Cells({{'O', 0x1E}, {'K', 0x1E}, {'!', 0x1E}}));
  install.dir.Write("TTYPE.BSV", file.substr(0, file.size() - 3));
  PtySession session(install.Options());
  ASSERT_TRUE(session.WaitForText("Hit any key")) << session.ScreenText();
  EXPECT_EQ(session.CellAt(1, 1).text, "O");
  EXPECT_EQ(session.CellAt(1, 1).bg_index, 4);
  EXPECT_EQ(session.CellAt(1, 2).text, "K");
  EXPECT_EQ(session.CellAt(1, 2).bg_index, 0) << "its attribute did not arrive";
  EXPECT_NE(session.ScreenText().find("Bad file mode"), std::string::npos);
  EXPECT_EQ(PressKeysUntilExit(session), 54);
}

TEST(Console, TerminalIsPutBackOnEveryWayOut) {
  struct Case {
    const char* name;
    bool param_file;
    std::string keys;   // typed at the menu
    int signal_number;  // sent at the menu instead, when not 0
    int exit_code;
    int bells;
  };
  const Case kCases[] = {
      {"normal end", true, "F\x1b", 0, 0, 3},
      {"failure", false, "", 0, 53, 0},
      {"SIGTERM", true, "", SIGTERM, 128 + SIGTERM, 0},
      {"SIGHUP", true, "", SIGHUP, 128 + SIGHUP, 0},
      {"SIGQUIT", true, "", SIGQUIT, 128 + SIGQUIT, 0},
      {"SIGINT from elsewhere", true, "", SIGINT, 128 + SIGINT, 0},
  };
  const std::string fresh = FreshMode();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Installation install;
    if (!c.param_file) ::unlink((install.dir / "param.dat").c_str());
    PtySession session(install.Options());
    ASSERT_TRUE(session.WaitForText(c.param_file ? "TTYPE.BSV" : "Hit any key"))
        << session.ScreenText();
    EXPECT_NE(ModeString(session.Mode()), fresh) << "raw while it runs";
    EXPECT_FALSE(session.cursor_visible());
    if (c.signal_number != 0) {
      session.Signal(c.signal_number);
      EXPECT_EQ(session.WaitForExit(), c.exit_code);
    } else if (c.keys.empty()) {
      EXPECT_EQ(PressKeysUntilExit(session), c.exit_code);
    } else {
      session.Type(c.keys);
      EXPECT_EQ(session.WaitForExit(), c.exit_code);
    }
    EXPECT_EQ(ModeString(session.Mode()), fresh);
    EXPECT_TRUE(session.cursor_visible());
    EXPECT_EQ(session.bells(), c.bells);
  }
}

TEST(Console, StopAskedFromOutsideGivesTheTerminalBackAndRunningAgainTakesIt) {
  Installation install;
  PtySession session(install.Options());
  ASSERT_TRUE(session.WaitForText("TTYPE.BSV"));
  const std::string raw = ModeString(session.Mode());
  // The test is no job-control shell: the stop is dropped (orphaned process group), and the
  // program runs on at once, drawing the whole screen again.
  std::size_t drawn = session.output().size();
  session.Signal(SIGTSTP);
  ASSERT_TRUE(session.WaitFor([&] { return session.output().size() > drawn + 2000; }));
  EXPECT_EQ(ModeString(session.Mode()), raw);
  EXPECT_EQ(session.RowText(1), "TTYPE.BSV");
  EXPECT_FALSE(session.cursor_visible());
  // The stop put back the Alt keys as found; running again asks for ESC-prefixed ones again.
  EXPECT_GT(session.output().rfind("\x1b[?1036h"), session.output().rfind("\x1b[?1036r"));
  session.Type("F\x1b");
  EXPECT_EQ(session.WaitForExit(), 0);
  EXPECT_EQ(ModeString(session.Mode()), FreshMode());
}

TEST(Console, ResizeRepaintsTheVisiblePart) {
  Installation install;
  std::string data;
  for (int row = 1; row <= 25; ++row) data += Row("row " + std::to_string(row), 0x1F);
  data.replace(data.size() - 2, 2, "Z\x4E");  // the bottom right cell too
  install.dir.Write("TTYPE.BSV", ImageFile(data));
  PtySession session(install.Options());
  auto shows_all = [&] {
    return session.RowText(1).rfind("row 1", 0) == 0 &&
           session.RowText(24).rfind("row 24", 0) == 0 && session.CellAt(25, 80).text == "Z" &&
           session.CellAt(25, 79).bg_index == 4;
  };
  ASSERT_TRUE(session.WaitFor(shows_all)) << session.ScreenText();

  session.Resize(10, 40);
  ASSERT_TRUE(session.WaitFor([&] {
    return session.RowText(1).rfind("row 1", 0) == 0 &&
           session.RowText(10).rfind("row 10", 0) == 0 && session.CellAt(10, 40).bg_index == 4;
  })) << session.ScreenText();

  session.Resize(25, 80);
  ASSERT_TRUE(session.WaitFor(shows_all)) << session.ScreenText();
  EXPECT_EQ(session.CellAt(25, 80).fg_index, 11);
  EXPECT_EQ(session.CellAt(25, 80).bg_index, 1);
  EXPECT_FALSE(session.cursor_visible());

  session.Type("F\x1b");
  EXPECT_EQ(session.WaitForExit(), 0);
}

// The line editor's wait draws again too: a line cut by a narrow terminal comes back whole.
TEST(Console, ResizeWhileALineIsEditedRepaintsTheLine) {
  Installation install;
  PtySession session(install.Options());
  session.Type("S");
  ASSERT_TRUE(session.WaitForText("single.bsv"));
  session.Type("b");
  ASSERT_TRUE(session.WaitForText("Filename?"));
  const std::string line = "Filename? " + std::string(50, 'A');
  session.Type(std::string(50, 'A'));
  ASSERT_TRUE(session.WaitFor([&] { return session.RowText(1) == line; })) << session.ScreenText();

  session.Resize(10, 40);
  ASSERT_TRUE(session.WaitFor([&] { return session.RowText(1) == line.substr(0, 40); }))
      << session.ScreenText();
  session.Resize(25, 80);
  // The repaint may reach the terminal in more than one read: the cursor comes last.
  EXPECT_TRUE(session.WaitFor([&] {
    return session.RowText(1) == line && session.cursor_row() == 1 &&
           session.cursor_column() == 61 && session.cursor_visible();
  })) << session.ScreenText()
      << "\ncursor at " << session.cursor_row() << "," << session.cursor_column()
      << (session.cursor_visible() ? ", shown" : ", hidden");

  session.Type("\x03");
  ASSERT_TRUE(session.WaitForText("Hit any key to return to system"));
  session.Settle(400ms);
  session.Type("k");
  EXPECT_EQ(session.WaitForExit(), 130);
}

// On a terminal larger than the screen, everything beyond it shows the PC's black, erased where
// the terminal erases in colour (xterm) and written as blanks where it may not (screen), from
// the start and after a resize.
TEST(Console, TerminalLargerThanTheScreenIsBlackBeyondIt) {
  const std::pair<const char*, int> kCases[] = {{"xterm", 0}, {"screen-256color", 16}};
  for (const auto& [term, black] : kCases) {
    SCOPED_TRACE(term);
    Installation install;
    std::string data;
    for (int row = 1; row <= 25; ++row) data += Row("row " + std::to_string(row), 0x1F);
    install.dir.Write("TTYPE.BSV", ImageFile(data));
    RunOptions options = install.Options();
    options.env["TERM"] = term;
    options.rows = 30;
    options.columns = 100;
    PtySession session(options);
    auto outside_black = [&, black = black](int rows, int columns) {
      return [&session, black, rows, columns] {
        for (int row = 1; row <= rows; ++row) {
          for (int column = 1; column <= columns; ++column) {
            if (row <= 25 && column <= 80) continue;
            if (session.CellAt(row, column).bg_index != black) return false;
          }
        }
        return session.RowText(25).rfind("row 25", 0) == 0;
      };
    };
    EXPECT_TRUE(session.WaitFor(outside_black(30, 100))) << session.ScreenText();
    EXPECT_EQ(session.CellAt(1, 100).bg_index, black);
    EXPECT_EQ(session.CellAt(30, 1).bg_index, black);

    session.Resize(25, 80);
    ASSERT_TRUE(session.WaitForText("row 25"));
    session.Resize(32, 110);
    EXPECT_TRUE(session.WaitFor(outside_black(32, 110))) << session.ScreenText();
    EXPECT_EQ(session.CellAt(32, 110).bg_index, black);

    session.Type("F\x1b");
    EXPECT_EQ(session.WaitForExit(), 0);
  }
}

// A command interpreter that records each line, prints extra_lines numbered lines and then
// "ran LINE", and runs nothing.
std::string WritePrintingInterpreter(const TempDir& dir, int extra_lines) {
  std::string script = "#!/bin/sh\n";
  script += "printf '%s\\t%s\\n' \"$(pwd)\" \"$2\" >> '" + dir.path() + "/commands.log'\n";
  script += "i=0\nwhile [ $i -lt " + std::to_string(extra_lines) +
            " ]; do i=$((i+1)); printf 'line %d\\n' $i; done\n";
  script += "printf 'ran %s\\n' \"$2\"\n";
  dir.Write("printing.sh", script, 0755);
  return dir / "printing.sh";
}

TEST(Console, WhatACommandPrintsStaysAndTheCursorGoesOnFromIt) {
  Installation install;
  RunOptions options = install.Options();
  options.env["COMSPEC"] = WritePrintingInterpreter(install.dir, 0);
  PtySession session(options);
  // Typed before the menu is on the screen: the keys wait for it.
  session.Type("F1");
  EXPECT_EQ(session.WaitForExit(), 0);
  EXPECT_EQ(ReadCommandLines(install.dir),
            (std::vector<std::string>{"lynx r /2 /r /s C:\\IN\\", "cls"}));
  // The transfer cleared the screen; the command's lines were not drawn over.
  EXPECT_EQ(session.RowText(1), "ran lynx r /2 /r /s C:\\IN\\");
  EXPECT_EQ(session.RowText(2), "ran cls");
  EXPECT_EQ(session.RowText(3), "");
  EXPECT_EQ(session.cursor_row(), 3);
  EXPECT_EQ(session.cursor_column(), 1);
  EXPECT_TRUE(session.cursor_visible());
  EXPECT_EQ(ModeString(session.Mode()), FreshMode());
}

TEST(Console, CommandEndingOnTheBottomRowScrollsTheWindow) {
  Installation install;
  RunOptions options = install.Options();
  options.env["COMSPEC"] = WritePrintingInterpreter(install.dir, 30);
  PtySession session(options);
  ASSERT_TRUE(session.WaitForText("TTYPE.BSV"));
  session.Type("F1");
  EXPECT_EQ(session.WaitForExit(), 0);
  // Each command leaves the cursor on row 25: rows 1-24 move up one and output goes on at
  // row 24; the second command's lines push the first's off the screen.
  EXPECT_EQ(session.RowText(21), "line 29");
  EXPECT_EQ(session.RowText(22), "line 30");
  EXPECT_EQ(session.RowText(23), "ran cls");
  EXPECT_EQ(session.RowText(24), "");
  EXPECT_EQ(session.RowText(25), "");
  EXPECT_EQ(session.cursor_row(), 24);
  EXPECT_EQ(session.cursor_column(), 1);
}

}  // namespace
}  // namespace zolmar::e2e
