/*
 * Turns a screen source text into the screen's cells. SplitLines cuts the text into lines, and one
 * SourceReader walks them once. Legend entries go through ParseColour into a letter-to-attribute
 * map, while the picture and colours sections each take the 25 lines after their keyword without
 * converting them. Only after the whole file is read are the rows converted: picture rows from
 * UTF-8 into PC character bytes, colour letters into attributes through the legend. Because
 * conversion waits until the end, a legend may come after the colours, and a problem in a row is
 * reported against the line number counted from its keyword.
 */
#include "bsv/screen_source.h"

#include <array>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "system/cp437.h"

namespace zolmar::bsv {
namespace {

struct ColourName {
  const char* name;
  int colour;
};

// Names are stored as Normalise leaves them (lower case, single blanks, "grey"). Several names
// share a number: "grey" and "light grey" are both 7, and each of 9 to 13 has a "bright" and a
// "light" spelling.
constexpr std::array<ColourName, 22> kColourNames = {{
    {"black", 0},         {"blue", 1},         {"green", 2},           {"cyan", 3},
    {"red", 4},           {"magenta", 5},      {"brown", 6},           {"light grey", 7},
    {"grey", 7},          {"dark grey", 8},    {"bright blue", 9},     {"light blue", 9},
    {"bright green", 10}, {"light green", 10}, {"bright cyan", 11},    {"light cyan", 11},
    {"bright red", 12},   {"light red", 12},   {"bright magenta", 13}, {"light magenta", 13},
    {"yellow", 14},       {"white", 15},
}};

// An exact match against the table. The caller normalises first, so "Light  Gray" becomes "light
// grey" and gives 7.
std::optional<int> ColourNumber(const std::string& name) {
  for (const ColourName& entry : kColourNames) {
    if (name == entry.name) return entry.colour;
  }
  return std::nullopt;
}

// Lower case, single blanks, "gray" spelled "grey".
std::string Normalise(std::string_view text) {
  // Leading blanks are dropped because out is still empty, and each run of blanks or tabs inside
  // becomes one blank. For example, "  Light\tGray " becomes "light gray " here, then "light
  // gray", and then "light grey".
  std::string out;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  // A run of blanks at the end has left exactly one blank behind.
  if (!out.empty() && out.back() == ' ') out.pop_back();
  for (std::size_t at = out.find("gray"); at != std::string::npos; at = out.find("gray", at)) {
    out.replace(at, 4, "grey");
  }
  return out;
}

// Only blanks and tabs are trimmed; a CR has already been cut off by SplitLines.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The lines are views into the text passed in, so they stay valid only while that text does;
// ReadScreenSource uses the reader within the one call. A final newline adds no empty line:
// "a\nb\n" gives two lines, and empty text gives none.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // CR LF files
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// next_ is the index of the first line not yet consumed. The keyword lines are kept as optionals:
// they show whether a section was seen, which refuses a second one, and they give the line numbers
// of its rows.
class SourceReader {
 public:
  explicit SourceReader(std::string_view text) : lines_(SplitLines(text)) {}

  // Line numbers count from 1. Errors about the file as a whole use 0, which carries no line.
  Cells Read() {
    while (next_ < lines_.size()) {
      int line_number = static_cast<int>(next_) + 1;
      std::string_view line = Trim(lines_[next_++]);
      // Empty lines and comments are skipped only between sections; TakeRows takes its 25 lines as
      // they are, so inside the picture a row starting with # is picture.
      if (line.empty() || line.front() == '#') continue;
      if (line == "legend") {
        ReadLegend();
      } else if (line == "picture") {
        if (picture_line_) throw InputError(line_number, "a second picture");
        picture_line_ = line_number;
        picture_ = TakeRows(line_number, "picture");
      } else if (line == "colours" || line == "colors") {
        if (colours_line_) throw InputError(line_number, "a second set of colours");
        colours_line_ = line_number;
        colours_ = TakeRows(line_number, "colours");
      } else {
        throw InputError(line_number,
                         Quoted(line) + " is none of legend, picture, colours or a # comment");
      }
    }
    if (!picture_line_) throw InputError(0, "the picture is missing (a line \"picture\")");
    if (!colours_line_) throw InputError(0, "the colours are missing (a line \"colours\")");
    // Cells are stored row by row, two bytes each: the character at the even byte and the
    // attribute after it. With 80 columns, row 1 column 0 is cell 80, at bytes 160 and 161.
    Cells cells;
    for (int row = 0; row < kScreenRows; ++row) {
      std::string characters = PictureRow(row);
      std::string attributes = ColourRow(row);
      for (int column = 0; column < kScreenColumns; ++column) {
        std::size_t cell = static_cast<std::size_t>(row * kScreenColumns + column);
        cells[cell * 2] = static_cast<std::uint8_t>(characters[static_cast<std::size_t>(column)]);
        cells[cell * 2 + 1] =
            static_cast<std::uint8_t>(attributes[static_cast<std::size_t>(column)]);
      }
    }
    return cells;
  }

 private:
  // A legend ends at the next keyword line. That line is not consumed, so Read handles it. More
  // than one legend section is accepted, and all of them fill the same map.
  void ReadLegend() {
    while (next_ < lines_.size()) {
      int line_number = static_cast<int>(next_) + 1;
      std::string_view line = Trim(lines_[next_]);
      if (line == "picture" || line == "colours" || line == "colors" || line == "legend") return;
      ++next_;
      if (line.empty() || line.front() == '#') continue;
      // A letter is any printable ASCII character other than a blank. A line starting with # was
      // skipped as a comment above, so # can never be a letter.
      char letter = line.front();
      if (letter < 0x21 || letter > 0x7E || line.size() < 2 ||
          (line[1] != ' ' && line[1] != '\t')) {
        throw InputError(line_number,
                         "a legend entry is one letter, a blank and a colour, as in "
                         "\"K  yellow on blue\"");
      }
      std::string_view colour = line.substr(1);
      // In "K  yellow on blue  # title", the colour becomes "yellow on blue".
      colour = Trim(colour.substr(0, colour.find('#')));  // a comment may follow the colour
      std::optional<std::uint8_t> attribute = ParseColour(colour);
      if (!attribute) {
        throw InputError(line_number, Quoted(colour) +
                                          " is not a colour; write e.g. \"yellow on blue\" or "
                                          "the attribute in hex, \"1E\"");
      }
      // emplace fails for a letter already in the map, whichever legend section put it there.
      if (!legend_.emplace(letter, *attribute).second) {
        throw InputError(line_number,
                         "the letter " + std::string(1, letter) + " is in the legend twice");
      }
    }
  }

  // next_ never passes lines_.size(), so the subtraction cannot wrap. The rows are not trimmed, so
  // leading blanks stay part of the picture.
  std::vector<std::string_view> TakeRows(int keyword_line, const char* what) {
    if (lines_.size() - next_ < static_cast<std::size_t>(kScreenRows)) {
      throw InputError(keyword_line, std::string("the ") + what + " needs 25 rows; the file has " +
                                         std::to_string(lines_.size() - next_) + " after it");
    }
    std::vector<std::string_view> rows(
        lines_.begin() + static_cast<std::ptrdiff_t>(next_),
        lines_.begin() + static_cast<std::ptrdiff_t>(next_) + kScreenRows);
    next_ += kScreenRows;
    return rows;
  }

  // The row's 80 character bytes.
  std::string PictureRow(int row) const {
    int line_number = *picture_line_ + 1 + row;
    std::string_view text = picture_[static_cast<std::size_t>(row)];
    std::string characters;
    std::size_t pos = 0;
    while (pos < text.size()) {
      auto byte = static_cast<std::uint8_t>(text[pos]);
      // Only single bytes below 20h and 7Fh are refused here. Bytes from 80h up begin UTF-8
      // sequences, and DecodeUtf8 is the only step that moves pos through the row.
      if (byte < 0x20 || byte == 0x7F) {
        throw InputError(line_number, "control character " + std::to_string(byte) +
                                          " in the picture (a tab?); draw with blanks and "
                                          "characters of the PC set");
      }
      std::optional<char32_t> code_point = DecodeUtf8(text, pos);
      if (!code_point) {
        throw InputError(line_number, "the picture row is not UTF-8");
      }
      std::optional<std::uint8_t> character = PcCharacter(*code_point);
      if (!character) {
        throw InputError(line_number, "the character " + EncodeUtf8(*code_point) +
                                          " is not in the PC character set");
      }
      characters += static_cast<char>(*character);
    }
    // The width is counted in PC characters, not in bytes: a box-drawing character is three UTF-8
    // bytes but takes one column.
    if (characters.size() > static_cast<std::size_t>(kScreenColumns)) {
      throw InputError(line_number, "the picture row is " + std::to_string(characters.size()) +
                                        " columns wide; a screen has 80");
    }
    // A short row is padded with kBlank up to the full width.
    characters.resize(kScreenColumns, static_cast<char>(kBlank));
    return characters;
  }

  // The row's 80 attribute bytes.
  std::string ColourRow(int row) const {
    int line_number = *colours_line_ + 1 + row;
    std::string_view letters = colours_[static_cast<std::size_t>(row)];
    // The row is not trimmed, so trailing blanks count as letters. A blank can never be a legend
    // letter, so such a row fails at that column.
    if (letters.size() != static_cast<std::size_t>(kScreenColumns)) {
      throw InputError(line_number, "the colour row has " + std::to_string(letters.size()) +
                                        " letters; it needs one for each of the 80 columns");
    }
    std::string attributes;
    for (std::size_t column = 0; column < letters.size(); ++column) {
      auto entry = legend_.find(letters[column]);
      if (entry == legend_.end()) {
        throw InputError(line_number, "column " + std::to_string(column + 1) + ": " +
                                          Quoted(letters.substr(column, 1)) +
                                          " is not a letter of the legend");
      }
      attributes += static_cast<char>(entry->second);
    }
    return attributes;
  }

  std::vector<std::string_view> lines_;
  std::size_t next_ = 0;
  std::map<char, std::uint8_t> legend_;
  // Holds the line of the "picture" keyword; it is empty until that keyword is read.
  std::optional<int> picture_line_;
  std::optional<int> colours_line_;
  std::vector<std::string_view> picture_;
  std::vector<std::string_view> colours_;
};

}  // namespace

// Two hex digits are tried first and taken as the attribute itself ("1E" or "1e" gives 1Eh).
// Otherwise the form is "[blinking] FG on BG". For "yellow on blue" that is 14 | (1 << 4) = 1Eh,
// and "blinking white on red" gives 0Fh | 40h | 80h = CFh. A background above 7 is refused because
// bit 7 of the attribute is the blink bit.
std::optional<std::uint8_t> ParseColour(std::string_view text) {
  std::string colour = Normalise(text);
  if (colour.size() == 2 && std::isxdigit(static_cast<unsigned char>(colour[0])) &&
      std::isxdigit(static_cast<unsigned char>(colour[1]))) {
    return static_cast<std::uint8_t>(std::stoi(colour, nullptr, 16));
  }
  int blink = 0;
  if (colour.starts_with("blinking ")) {
    blink = 0x80;
    colour.erase(0, 9);
  }
  std::size_t on = colour.find(" on ");
  if (on == std::string::npos) return std::nullopt;
  std::optional<int> fore = ColourNumber(colour.substr(0, on));
  std::optional<int> back = ColourNumber(colour.substr(on + 4));
  if (!fore || !back || *back > 7) return std::nullopt;
  return static_cast<std::uint8_t>(*fore | (*back << 4) | blink);
}

Cells ReadScreenSource(std::string_view text) { return SourceReader(text).Read(); }

}  // namespace zolmar::bsv
