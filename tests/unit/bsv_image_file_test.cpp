/*
 * Checks LoadImage on screen image files and MakeImageFile, which writes them; each file is a
 * 7-byte header followed by character and attribute pairs. Each load case states the fault
 * expected or none, the one note expected or none, and where the first shown cell lands. A fault
 * still leaves on screen whatever part of the image arrived.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bsv/image_file.h"
#include "console/screen_image.h"

namespace zolmar::bsv {
namespace {

// Lays out the header as the kind byte followed by segment, offset and length, each low byte
// first: segment B800h adds 00h, then B8h.
std::string Header(std::uint8_t kind, std::uint16_t segment, std::uint16_t offset,
                   std::uint16_t length) {
  std::string header(1, static_cast<char>(kind));
  for (std::uint16_t word : {segment, offset, length}) {
    header += static_cast<char>(word & 0xFF);
    header += static_cast<char>(word >> 8);
  }
  return header;
}

struct LoadCase {
  const char* name;
  std::string file;
  std::optional<std::string> fault;  // a part of it
  std::string note;                  // a part of the one note expected; empty: none
  std::size_t first_shown_cell;      // where "AB" lands, or the blank screen when past the end
};

// Segment B80Ah lies 10 paragraphs past B800h, which is 160 bytes or 80 cells, so the picture
// starts at cell 80, the top of row 2. Segment 1000h puts the image wholly off the screen, which
// stays blank.
const std::vector<LoadCase> kLoadCases = {
    {"a full screen",
     MakeScreenImage("A\x1e"
                     "B\x1e" +
                     std::string(3996, ' ')),
     std::nullopt, "", 0},
    {"empty file", "", "the file is empty", "", 2000},
    {"header cut short", std::string("\xfd\x00\xb8", 3), "holds 3 bytes, fewer than the 7", "",
     2000},
    {"data cut short: what arrived shows",
     Header(0xFD, 0xB800, 0, 4000) + "A\x1e"
                                     "B\x1e",
     "the header announces 4000 bytes of image, the file holds 4 bytes after", "", 0},
    {"another kind byte loads the same",
     Header(0x00, 0xB800, 0, 4) + "A\x1e"
                                  "B\x1e",
     std::nullopt, "the first byte is 00h, not FDh", 0},
    {"placed further down",
     Header(0xFD, 0xB80A, 0, 4) + "A\x1e"
                                  "B\x1e",
     std::nullopt, "placed at B80A:0000, not at B800:0000", 80},
    {"placed off the screen",
     Header(0xFD, 0x1000, 0, 4) + "A\x1e"
                                  "B\x1e",
     std::nullopt, "off the screen: nothing of it shows", 2000},
    {"bytes after the image", MakeImageFile(BlankCells()) + "xyz", std::nullopt,
     "3 bytes after the image are never read", 2000},
};

TEST(ImageFileTest, LoadsAsTheProgramDoesAndSaysWhatIsOdd) {
  for (const LoadCase& c : kLoadCases) {
    SCOPED_TRACE(c.name);
    LoadedImage image = LoadImage(c.file);
    ASSERT_EQ(image.fault.has_value(), c.fault.has_value()) << image.fault.value_or("");
    if (c.fault) {
      EXPECT_NE(image.fault->find(*c.fault), std::string::npos) << *image.fault;
    }
    std::string notes;
    for (const std::string& note : image.notes) notes += note + "\n";
    if (c.note.empty()) {
      EXPECT_EQ(notes, "");
    } else {
      EXPECT_NE(notes.find(c.note), std::string::npos) << notes;
    }
    // A sits at cell * 2 and its attribute at cell * 2 + 1, so cell * 2 + 3 is the attribute of B
    // in the next cell. When the cell is past the end, the whole screen must be blank.
    if (c.first_shown_cell < kCellCount) {
      EXPECT_EQ(image.cells[c.first_shown_cell * 2], 'A');
      EXPECT_EQ(image.cells[c.first_shown_cell * 2 + 3], 0x1E);
    } else {
      EXPECT_EQ(image.cells, BlankCells());
    }
  }
}

// The header must read kind FDh, B800:0000 and 4000 bytes, which is 80 * 25 cells of two bytes
// each. The file must then load back with no note or fault.
TEST(ImageFileTest, MadeFilesAreFullScreensAtTheColourTextPage) {
  Cells cells = BlankCells();
  cells[0] = 0xC9;
  std::string file = MakeImageFile(cells);
  EXPECT_EQ(file.substr(0, 7), Header(0xFD, 0xB800, 0, 4000));
  LoadedImage image = LoadImage(file);
  EXPECT_EQ(image.cells, cells);
  EXPECT_TRUE(image.notes.empty());
  EXPECT_FALSE(image.fault);
}

}  // namespace
}  // namespace zolmar::bsv
