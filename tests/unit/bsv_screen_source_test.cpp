/*
 * Checks ReadScreenSource, which builds cells from a text in three sections. The legend ties
 * single letters to colours, the picture has 25 rows, and the colours section has 25 rows of
 * letters, one per column. The Source helper writes such a text with a comment line and an empty
 * line ahead of the legend, so fault lines can be counted. ParseColour is checked on its own, as
 * is the line number each fault reports.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bsv/screen_source.h"

namespace zolmar::bsv {
namespace {

// A source with the given rows on top of blank ones: picture rows as drawn, colour rows padded
// with '.' to 80 letters unless they say otherwise.
struct Source {
  std::string legend = "legend\n  .  light grey on black\n  K  yellow on blue\n";
  std::vector<std::string> picture;
  std::vector<std::string> colours;
  bool pad_colours = true;

  // Always writes 25 picture rows and 25 colour rows, filling missing rows with empty ones. With
  // pad_colours, each colour row shorter than 80 letters is padded with '.'.
  std::string Text() const {
    std::string text = "# a screen\n\n" + legend + "picture\n";
    for (int row = 0; row < 25; ++row) {
      text += (static_cast<std::size_t>(row) < picture.size() ? picture[row] : "") + "\n";
    }
    text += "colours\n";
    for (int row = 0; row < 25; ++row) {
      std::string letters = static_cast<std::size_t>(row) < colours.size() ? colours[row] : "";
      if (pad_colours && letters.size() < 80) letters.resize(80, '.');
      text += letters + "\n";
    }
    return text;
  }
};

// The first picture row holds four cells and its colours are KK.K: cells 0, 1 and 3 take K, 1Eh,
// and the blank at cell 2 takes '.', 07h. The smiley at row 3, column 3 sits at byte (2 * 80 + 2)
// * 2 = 324.
TEST(ScreenSourceTest, PictureAndColoursMakeTheCells) {
  Source source;
  source.picture = {"\xe2\x95\x94\xe2\x95\x90 K", "", "  \xe2\x98\xba"};  // ╔═ K / / ☺
  source.colours = {"KK.K", "", "KKK"};
  Cells cells = ReadScreenSource(source.Text());
  EXPECT_EQ(cells[0], 0xC9);
  EXPECT_EQ(cells[1], 0x1E);
  EXPECT_EQ(cells[2], 0xCD);
  EXPECT_EQ(cells[4], ' ');
  EXPECT_EQ(cells[5], 0x07);
  EXPECT_EQ(cells[6], 'K');
  EXPECT_EQ(cells[7], 0x1E);
  // A short picture row goes on with blanks, in the colours of their cells.
  EXPECT_EQ(cells[8], ' ');
  std::size_t smiley = (2 * 80 + 2) * 2;
  EXPECT_EQ(cells[smiley], 0x01);
  EXPECT_EQ(cells[smiley + 1], 0x1E);
  EXPECT_EQ(cells[smiley + 3], 0x07);
}

TEST(ScreenSourceTest, WindowsLineEndsAndCommentsAreAccepted) {
  Source source;
  source.legend = "legend\n  .  07   # grey, in hex\n\n  # a comment\n  K  1E\n";
  source.picture = {"AB"};
  source.colours = {"K"};
  std::string text = source.Text();
  std::string crlf;
  // Turns every LF into CR LF, the lines inside the legend included.
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  Cells cells = ReadScreenSource(crlf);
  EXPECT_EQ(cells[0], 'A');
  EXPECT_EQ(cells[1], 0x1E);
  EXPECT_EQ(cells[3], 0x07);
  EXPECT_EQ(cells[158], ' ');  // column 80: the CR is no part of the picture
}

// Names ignore case and take both spellings of grey. Blinking sets bit 7, so blinking bright red
// on grey is 80h + 70h + 0Ch = FCh. A colour without a background is refused, as is a background
// past the first eight.
TEST(ScreenSourceTest, ColoursByNameOrInHex) {
  const std::vector<std::pair<std::string, std::optional<std::uint8_t>>> cases = {
      {"yellow on blue", 0x1E},
      {"White  On Black", 0x0F},
      {"light gray on blue", 0x17},
      {"blinking bright red on grey", 0xFC},
      {"dark grey on black", 0x08},
      {"1e", 0x1E},
      {"yellow on yellow", std::nullopt},  // backgrounds are the first eight colours
      {"purple on blue", std::nullopt},
      {"yellow", std::nullopt},
      {"1G", std::nullopt},
  };
  for (const auto& [text, attribute] : cases) {
    EXPECT_EQ(ParseColour(text), attribute) << text;
  }
}

struct ErrorCase {
  const char* name;
  Source source;
  int line;
  std::string message;  // a part of it
};

// With pad_colours false, colour rows stay as given, so a short row reaches the reader.
Source With(std::vector<std::string> picture, std::vector<std::string> colours,
            bool pad_colours = true) {
  Source source;
  source.picture = std::move(picture);
  source.colours = std::move(colours);
  source.pad_colours = pad_colours;
  return source;
}

Source WithLegend(std::string legend) {
  Source source;
  source.legend = std::move(legend);
  return source;
}

// Lines: 1 comment, 2 empty, 3 "legend", 4-5 entries, 6 "picture", 7-31 rows, 32 "colours",
// 33-57 rows.
const std::vector<ErrorCase> kErrorCases = {
    {"picture row too wide", With({"", std::string(81, 'x')}, {}), 8, "81 columns wide"},
    {"tab in the picture", With({"a\tb"}, {}), 7, "control character 9"},
    {"character the PC lacks", With({"\xe2\x98\x83"}, {}), 7, "is not in the PC character set"},
    {"colour row short", With({}, {std::string(79, '.')}, false), 33, "has 79 letters"},
    {"letter not in the legend", With({}, {"..x"}), 33, "column 3: \"x\" is not a letter"},
    {"bad colour", WithLegend("legend\n  K  purple on blue\n"), 4, "\"purple on blue\" is not"},
    {"letter twice", WithLegend("legend\n  K  07\n  K  1E\n"), 5, "the letter K is in the legend"},
    {"entry without a blank", WithLegend("legend\n  K1E\n"), 4, "one letter, a blank"},
};

TEST(ScreenSourceTest, NamesTheLineOfAFault) {
  for (const ErrorCase& c : kErrorCases) {
    SCOPED_TRACE(c.name);
    try {
      ReadScreenSource(c.source.Text());
      ADD_FAILURE() << "no error";
    } catch (const InputError& error) {
      EXPECT_EQ(error.line(), c.line) << error.what();
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

// Line numbers are not checked here. Cutting 81 * 3 bytes drops the last three colour rows of 80
// letters and an LF each, leaving 22 of 25.
TEST(ScreenSourceTest, RefusesASourceWithoutItsParts) {
  std::string full = Source().Text();
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no colours", full.substr(0, full.find("colours\n")), "the colours are missing"},
      {"colours cut short", full.substr(0, full.size() - 81 * 3), "the colours needs 25 rows"},
      {"no picture", "legend\n  . 07\ncolours\n" + std::string(25, '\n'), "picture is missing"},
      {"stray line", "background blue\nlegend\n  . 07\n", "\"background blue\" is none of"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ReadScreenSource(c.text);
      ADD_FAILURE() << "no error";
    } catch (const InputError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace zolmar::bsv
