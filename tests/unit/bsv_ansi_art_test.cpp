/*
 * Checks the conversion between an 80 by 25 screen of cells and ANSI art. Art from WriteAnsiArt
 * must read back to the same cells in every encoding and palette. ReadAnsiArt must place text and
 * colours as the PC console does. Input that cannot make a screen must raise InputError carrying
 * the line it was found on. Cells are indexed as (row * 80 + column) * 2, with the character byte
 * first, the attribute byte second, and rows and columns counted from 0.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bsv/ansi_art.h"

namespace zolmar::bsv {
namespace {

// One expected cell; columns count from 1 like rows, so row 1, column 1 is the top left cell.
struct CellCheck {
  int row;  // from 1
  int column;
  std::uint8_t character;
  std::uint8_t attribute;
};

// Turns each 1-based position into a byte offset and checks only the listed cells: row 2, column 3
// gives ((2 - 1) * 80 + 2) * 2 = 164, so the character is at 164 and the attribute at 165.
void ExpectCells(const Cells& cells, const std::vector<CellCheck>& checks) {
  for (const CellCheck& c : checks) {
    std::size_t at = static_cast<std::size_t>((c.row - 1) * 80 + (c.column - 1)) * 2;
    EXPECT_EQ(cells[at], c.character) << "character at " << c.row << "," << c.column;
    EXPECT_EQ(cells[at + 1], c.attribute) << "attribute at " << c.row << "," << c.column;
  }
}

TEST(AnsiArtTest, WritingAndReadingBackKeepsEveryCharacterWithEveryAttribute) {
  // 33 screens hold each of the 65,536 pairs of character and attribute once.
  // UTF-8 art in each palette a terminal may take.
  const std::pair<TextEncoding, Palette> kKinds[] = {
      {TextEncoding::kCp437, Palette::kSixteen},
      {TextEncoding::kUtf8, Palette::kSixteen},
      {TextEncoding::kUtf8, Palette::k256},
      {TextEncoding::kUtf8, Palette::kTrueColour},
  };
  for (const auto& [encoding, palette] : kKinds) {
    SCOPED_TRACE(::testing::Message() << (encoding == TextEncoding::kCp437 ? "CP437" : "UTF-8")
                                      << ", palette " << static_cast<int>(palette));
    // screen * 2000 < 65536 runs screens 0 to 32 of 2000 cells each: 32 * 2000 = 64000 passes, 33
    // * 2000 = 66000 does not.
    for (int screen = 0; screen * 2000 < 65536; ++screen) {
      Cells cells;
      for (int cell = 0; cell < 2000; ++cell) {
        // The pair number wraps, so the last screen repeats early pairs: screen 32, cell 1536
        // gives 65536 % 65536 = 0. The low byte becomes the character and the high byte the
        // attribute.
        int pair = (screen * 2000 + cell) % 65536;
        cells[static_cast<std::size_t>(cell) * 2] = static_cast<std::uint8_t>(pair & 0xFF);
        cells[static_cast<std::size_t>(cell) * 2 + 1] = static_cast<std::uint8_t>(pair >> 8);
      }
      std::string art = WriteAnsiArt(cells, encoding, palette);
      // The character set is recognised, as from-ansi does without a flag.
      ASSERT_EQ(ReadAnsiArt(art), cells) << "screen " << screen;
    }
  }
}

TEST(AnsiArtTest, BlankRowsAndRowEndsComeBackAsTheyWere) {
  Cells cells = BlankCells();
  // Unlike CellCheck, put takes its row and column from 0.
  auto put = [&](int row, int column, std::uint8_t character, std::uint8_t attribute) {
    std::size_t at = static_cast<std::size_t>(row * 80 + column) * 2;
    cells[at] = character;
    cells[at + 1] = attribute;
  };
  for (int column = 0; column < 80; ++column) put(0, column, 0xCD, 0x1B);  // a full row
  put(2, 79, ' ', 0x10);  // a coloured blank at the end of a row
  put(3, 5, 0x00, 0x07);  // 00h, 20h and FFh all look blank
  put(3, 6, 0xFF, 0x07);
  put(24, 79, 0x1B, 0x07);  // ESC in the very last cell
  for (TextEncoding encoding : {TextEncoding::kCp437, TextEncoding::kUtf8}) {
    EXPECT_EQ(ReadAnsiArt(WriteAnsiArt(cells, encoding), encoding), cells);
  }
}

TEST(AnsiArtTest, AFullRowCarriesNoLineEndSoThatPcReadersDoNotSkipARow) {
  Cells cells = BlankCells();
  for (std::size_t i = 0; i < 160; i += 2) cells[i] = 'x';  // row 1 full, the rest blank
  std::string art = WriteAnsiArt(cells, TextEncoding::kCp437);
  // Rows 2-25 end early, each with CR LF; row 1 ends by filling column 80.
  std::size_t line_ends = 0;
  // Each search starts one byte past the last match, so every CR LF pair counts once.
  for (std::size_t at = art.find("\r\n"); at != std::string::npos; at = art.find("\r\n", at + 1)) {
    ++line_ends;
  }
  EXPECT_EQ(line_ends, 24u);
}

// One reading case: the art given and the cells that must hold after reading it; cells not listed
// are not checked.
struct ReadCase {
  const char* name;
  std::string art;
  std::vector<CellCheck> cells;
};

// Traces of some expected values. In the cursor case X lands at 3,10; up two rows to 1,11 for Y;
// down one to 2,12 for Z; back five from column 13 to 8 for W. In the bold case 1;33;44 gives
// bright yellow on blue, 1Eh. Bold stays on through 5;37;41, so B gets blink 80h, red 40h and
// bright white 0Fh, CFh. In the 256-colour case 200 is no PC colour, so B keeps foreground 9 and
// adds blink, 89h.
const std::vector<ReadCase> kReadCases = {
    {"text from the top left in grey on black", "AB", {{1, 1, 'A', 0x07}, {1, 3, ' ', 0x07}}},
    {"CR LF and LF alone start the next row", "A\r\nB\nC", {{2, 1, 'B', 0x07}, {3, 1, 'C', 0x07}}},
    {"column 80 moves on at once: CR LF after it leaves an empty row",
     std::string(80, 'x') + "\r\nB" + "\r\n" + std::string(80, 'y') + "C",
     {{1, 80, 'x', 0x07}, {2, 1, ' ', 0x07}, {3, 1, 'B', 0x07}, {5, 1, 'C', 0x07}}},
    {"cursor forward skips cells, one without a number",
     "A\x1b[3CB\x1b[CC",
     {{1, 2, ' ', 0x07}, {1, 5, 'B', 0x07}, {1, 7, 'C', 0x07}}},
    {"cursor moves and positions",
     "\x1b[3;10HX\x1b[2AY\x1b[BZ\x1b[5DW",
     {{3, 10, 'X', 0x07}, {1, 11, 'Y', 0x07}, {2, 12, 'Z', 0x07}, {2, 8, 'W', 0x07}}},
    {"tab goes to the next multiple of 8 columns", "A\tB", {{1, 9, 'B', 0x07}}},
    {"1Ah ends the picture",
     "A\x1a"
     "B",
     {{1, 2, ' ', 0x07}}},
    {"ESC without [ is dropped, unknown sequences skipped",
     "\x1b"
     "A\x1b[?7hB\x1b[0;1;2;3tC",
     {{1, 1, 'A', 0x07}, {1, 2, 'B', 0x07}, {1, 3, 'C', 0x07}}},
    {"bold is a bright foreground, blink bit 7, 0 resets",
     "\x1b[1;33;44mA\x1b[5;37;41mB\x1b[0mC\x1b[mD",
     {{1, 1, 'A', 0x1E}, {1, 2, 'B', 0xCF}, {1, 3, 'C', 0x07}, {1, 4, 'D', 0x07}}},
    {"90-97 bright foreground, 100-107 bright background as the blink bit",
     "\x1b[94;100mA\x1b[39;49mB",
     {{1, 1, 'A', 0x89}, {1, 2, 'B', 0x07}}},
    {"256-colour codes are taken whole: the 5 in 38;5;n is no blink",
     "\x1b[38;5;12mA\x1b[38;5;200;5mB\x1b[48;2;1;2;3;32mC",
     {{1, 1, 'A', 0x09}, {1, 2, 'B', 0x89}, {1, 3, 'C', 0x82}}},
    {"palette entries and 24-bit colours that stand for PC colours are taken, others not",
     "\x1b[38;5;130;48;5;19mA\x1b[38;2;255;255;85;48;2;170;0;0mB\x1b[38;5;131;48;2;1;0;0mC",
     {{1, 1, 'A', 0x16}, {1, 2, 'B', 0x4E}, {1, 3, 'C', 0x4E}}},
    {"inverse swaps foreground and background", "\x1b[7;1;32;44mA", {{1, 1, 'A', 0x29}}},
    {"erase in line paints blanks in the current colours",
     "AB\x1b[44m\x1b[1D\x1b[K",
     {{1, 1, 'A', 0x07}, {1, 2, ' ', 0x17}, {1, 80, ' ', 0x17}, {2, 1, ' ', 0x07}}},
    {"2J clears and goes home", "AB\x1b[2JC", {{1, 1, 'C', 0x07}, {1, 2, ' ', 0x07}}},
    {"ESC [ = n s sets the character of the cell just written",
     "o\x1b[=9s" + std::string(79, '.') + "x\x1b[=27s",
     {{1, 1, 0x09, 0x07}, {2, 1, 0x1B, 0x07}}},
    {"CP437 bytes as they are", "\xc9\xcd\xbb\x01", {{1, 1, 0xC9, 0x07}, {1, 4, 0x01, 0x07}}},
    {"UTF-8 is recognised; control symbols and no-break space map to their bytes",
     "\xe2\x95\x94\xe2\x95\x90\xe2\x98\xba\xc2\xa0",
     {{1, 1, 0xC9, 0x07}, {1, 2, 0xCD, 0x07}, {1, 3, 0x01, 0x07}, {1, 4, 0xFF, 0x07}}},
    {"row 25 is the last row; a line end after it is harmless",
     std::string(24, '\n') + std::string(80, 'z') + "\r\n\x1b[0m",
     {{25, 80, 'z', 0x07}}},
};

// Each case uses the one-argument ReadAnsiArt, which has to recognise the encoding itself.
TEST(AnsiArtTest, ReadsAsThePcConsoleWould) {
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(c.name);
    ExpectCells(ReadAnsiArt(c.art), c.cells);
  }
}

// line is the line of the art that the error must report, counted from 1 by the line ends in the
// input.
struct ErrorCase {
  const char* name;
  std::string art;
  TextEncoding encoding;
  int line;
  std::string message;  // a part of it
};

const std::vector<ErrorCase> kErrorCases = {
    {"text below row 25", std::string(25, '\n') + "X", TextEncoding::kDetect, 26, "below row 25"},
    {"wrapping off the last row", std::string(2001, 'x'), TextEncoding::kDetect, 1, "below row 25"},
    {"sequence cut off by the end", "A\r\n\x1b[1;3", TextEncoding::kDetect, 2, "cut off"},
    {"sequence broken by a line end", "\x1b[1\nA", TextEncoding::kDetect, 1, "broken by byte 0Ah"},
    {"character the PC lacks", "\xe2\x98\x83", TextEncoding::kDetect, 1, "U+2603"},
    {"UTF-8 asked for, CP437 given", "\xc9\xcd", TextEncoding::kUtf8, 1,
     "byte C9h is not part of a UTF-8 character"},
};

// An error of another type escapes the catch and fails the test; no error at all is reported
// through ADD_FAILURE.
TEST(AnsiArtTest, RefusesWhatDoesNotMakeAScreen) {
  for (const ErrorCase& c : kErrorCases) {
    SCOPED_TRACE(c.name);
    try {
      ReadAnsiArt(c.art, c.encoding);
      ADD_FAILURE() << "no error";
    } catch (const InputError& error) {
      EXPECT_EQ(error.line(), c.line);
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace zolmar::bsv
