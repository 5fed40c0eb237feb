// Screen image files: where their bytes land in display page 0, and what a short file does.
#include "console/screen_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fakes.h"

namespace zolmar {
namespace {

// A run of bytes and the offset in page 0 where a case expects it after placing.
struct Placement {
  std::size_t offset;  // in page 0
  std::string bytes;
};

// The file goes to PlaceScreenImage on a cleared page, complete is the result that call must
// return, and placed lists every run that must differ from the cleared page; every other byte must
// stay as Clear left it.
struct ImageCase {
  const char* name;
  std::string file;
  bool complete;
  std::vector<Placement> placed;
};

// Overwrites only the first byte, so the "any kind byte" case shows the placement does not depend
// on it.
std::string WithKind(std::string file, char kind) {
  file[0] = kind;
  return file;
}

// The header's segment and offset are combined as segment times 16 plus offset, relative to
// 0xB8000: 0xB8A0:0000 is 0xA0 × 16 = 0xA00 into the page, and 0xB7FF:000E is two bytes before it,
// so "xy" fall outside and "AB" land at 0. The page holds 0x1000 bytes: from 0xFFE only "ab" fit.
// The short cases show a 7-byte header, since a 10-byte cut places 3 data bytes and a 7-byte cut
// places none.
TEST(ScreenImage, PlacesTheDataWhereTheHeaderSays) {
  const ImageCase kCases[] = {
      {"colour page", MakeScreenImage("A\x1E"), true, {{0, "A\x1E"}}},
      {"any kind byte", WithKind(MakeScreenImage("A\x1E"), '\0'), true, {{0, "A\x1E"}}},
      {"monochrome page, row 2", MakeScreenImage("B\x70", 0xB000, 160), true, {{160, "B\x70"}}},
      {"segment and offset both count",
       MakeScreenImage("C\x07", 0xB8A0, 0),
       true,
       {{0xA00, "C\x07"}}},
      {"odd offset: the character lands in an attribute",
       MakeScreenImage("D\x1E", 0xB800, 1),
       true,
       {{1, "D\x1E"}}},
      {"runs into the page from below", MakeScreenImage("xyAB", 0xB7FF, 0x000E), true, {{0, "AB"}}},
      {"runs past the page end", MakeScreenImage("abcd", 0xB800, 0x0FFE), true, {{0xFFE, "ab"}}},
      {"page 1", MakeScreenImage("E\x07", 0xB800, 0x1000), true, {}},
      {"elsewhere in memory", MakeScreenImage("F\x07", 0x1234, 0), true, {}},
      {"length 0", MakeScreenImage(""), true, {}},
      {"bytes after the data", MakeScreenImage("G\x07") + "zz", true, {{0, "G\x07"}}},
      {"one data byte short", MakeScreenImage("H\x1EI\x1E").substr(0, 10), false, {{0, "H\x1EI"}}},
      {"header only", MakeScreenImage("J\x07").substr(0, 7), false, {}},
      {"six bytes", MakeScreenImage("K\x07").substr(0, 6), false, {}},
      {"empty file", "", false, {}},
  };
  // Each case starts from a fresh cleared screen, so the expected page is that cleared page with
  // only the listed runs written over it.
  for (const ImageCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    screen.Clear();
    auto expected = screen.page();
    for (const Placement& p : c.placed) {
      for (std::size_t i = 0; i < p.bytes.size(); ++i) {
        expected[p.offset + i] = static_cast<std::uint8_t>(p.bytes[i]);
      }
    }
    // The result is false whenever the file ends before its declared data does, yet the bytes it
    // did hold are still placed.
    EXPECT_EQ(PlaceScreenImage(c.file, screen), c.complete);
    EXPECT_EQ(screen.page(), expected);
  }
}

// Rows are 80 cells of two bytes each, placed in order: cell (1,1) is 'a' + 2 = 'c', and the
// attribute byte, set to the row number, shows which row a cell landed in.
TEST(ScreenImage, WholeScreenFillsRowByRow) {
  std::string data;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      data += static_cast<char>('a' + (row + column) % 26);
      data += static_cast<char>(row);  // the attribute tells the row
    }
  }
  Screen screen;
  ASSERT_TRUE(PlaceScreenImage(MakeScreenImage(data), screen));
  EXPECT_EQ(screen.CharAt(1, 1), 'c');
  EXPECT_EQ(screen.AttributeAt(1, 80), 1);
  EXPECT_EQ(screen.AttributeAt(25, 1), 25);
  EXPECT_EQ(screen.CharAt(25, 80), 'a' + (25 + 80) % 26);
}

// 96 bytes from offset 4000 fill the page to its end at 4096, past the last visible cell, so
// nothing is marked damaged and row 25 stays blank.
TEST(ScreenImage, BytesPastTheVisibleCellsChangeNothingOnScreen) {
  Screen screen;
  screen.Clear();
  screen.TakeDamage();
  ASSERT_TRUE(PlaceScreenImage(MakeScreenImage(std::string(96, 'Z'), 0xB800, 4000), screen));
  EXPECT_TRUE(screen.TakeDamage().cells.none());
  for (int column = 1; column <= kScreenColumns; ++column) {
    EXPECT_EQ(screen.CharAt(kScreenRows, column), kBlank);
  }
}

// Three of the four data bytes are present: 'M', its attribute and 'N' are shown before the
// failure is thrown, and N's attribute keeps the cleared value.
TEST(ScreenImage, ShortFileShowsWhatItHoldsThenFails) {
  testing::MemoryFileSystem files;
  files.AddFile("/TTYPE.BSV", MakeScreenImage("M\x1EN\x1E").substr(0, 10));
  Screen screen;
  screen.Clear();
  try {
    ShowScreenImage(screen, files, "TTYPE.BSV");
    FAIL() << "a short file fails";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.number(), kBadFileMode);
  }
  EXPECT_EQ(screen.CharAt(1, 1), 'M');
  EXPECT_EQ(screen.AttributeAt(1, 1), 0x1E);
  EXPECT_EQ(screen.CharAt(1, 2), 'N');
  EXPECT_EQ(screen.AttributeAt(1, 2), kNormalAttribute) << "the missing byte";
}

// 4000 bytes of 0xB1 cover every visible cell; the cursor, its shape and the attribute stay as
// Clear left them, so the next text overwrites the image from (1,1) and the fifth cell still holds
// 0xB1.
TEST(ScreenImage, ShowingChangesNoConsoleState) {
  testing::MemoryFileSystem files;
  files.AddFile("/single.bsv", MakeScreenImage(std::string(4000, '\xB1')));
  Screen screen;
  screen.Clear();
  ShowScreenImage(screen, files, "single.bsv");
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_column(), 1);
  EXPECT_EQ(screen.cursor_shape(), CursorShape::kHidden);
  EXPECT_EQ(screen.attribute(), kNormalAttribute);
  // A prompt written next starts on top of the image.
  screen.WriteText("File");
  EXPECT_EQ(screen.RowText(1).substr(0, 5), "File\xB1");
}

}  // namespace
}  // namespace zolmar
