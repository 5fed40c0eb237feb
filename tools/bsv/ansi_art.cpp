#include "bsv/ansi_art.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <vector>

#include "console/pc_colours.h"
#include "system/cp437.h"

namespace zolmar::bsv {
namespace {

constexpr char kEscape = '\x1b';
constexpr std::uint8_t kEndOfFile = 0x1A;
// Far enough below the screen for any file; keeps repeated cursor moves from overflowing.
constexpr int kRowLimit = 1 << 20;

std::string Hex2(unsigned value) {
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "%02Xh", value & 0xFF);
  return text.data();
}

std::string CodePoint(char32_t code_point) {
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "U+%04X", static_cast<unsigned>(code_point));
  return text.data();
}

// ---------------------------------------------------------------- reading

// The colour state that SGR sequences change, in ANSI colour numbers.
struct Pen {
  int foreground = 7;
  int background = 0;
  bool bold = false;
  bool bright_foreground = false;  // SGR 90-97
  bool blink = false;
  bool bright_background = false;  // SGR 100-107: on the PC the blink bit
  bool inverse = false;

  std::uint8_t Attribute() const {
    int fore = SwapRedAndBlue(foreground) | (bold || bright_foreground ? 8 : 0);
    int back = SwapRedAndBlue(background);
    if (inverse) {
      int swapped_back = fore & 7;
      fore = back | (fore & 8);
      back = swapped_back;
    }
    return static_cast<std::uint8_t>(fore | (back << 4) | (blink || bright_background ? 0x80 : 0));
  }
};

// Applies one SGR sequence. Absent parameters count as 0.
void ApplySgr(const std::vector<int>& params, Pen& pen) {
  if (params.empty()) {
    pen = Pen{};
    return;
  }
  for (std::size_t i = 0; i < params.size(); ++i) {
    int p = params[i];
    if (p == 0) {
      pen = Pen{};
    } else if (p == 1) {
      pen.bold = true;
    } else if (p == 22) {
      pen.bold = false;
    } else if (p == 5 || p == 6) {
      pen.blink = true;
    } else if (p == 25) {
      pen.blink = false;
    } else if (p == 7) {
      pen.inverse = true;
    } else if (p == 27) {
      pen.inverse = false;
    } else if (p >= 30 && p <= 37) {
      pen.foreground = p - 30;
      pen.bright_foreground = false;
    } else if (p == 39) {
      pen.foreground = 7;
      pen.bright_foreground = false;
    } else if (p >= 40 && p <= 47) {
      pen.background = p - 40;
      pen.bright_background = false;
    } else if (p == 49) {
      pen.background = 0;
      pen.bright_background = false;
    } else if (p >= 90 && p <= 97) {
      pen.foreground = p - 90;
      pen.bright_foreground = true;
    } else if (p >= 100 && p <= 107) {
      pen.background = p - 100;
      pen.bright_background = true;
    } else if (p == 38 || p == 48) {
      // 38;5;n and 48;5;n: the 16 basic colours are taken, and the palette entries and 24-bit
      // colours (38;2;r;g;b) that stand for a PC colour where a terminal takes those; other
      // colours have no place on the PC. Both are consumed whole, so that no number in them is
      // taken for an attribute of its own.
      bool fore = p == 38;
      std::optional<int> colour;  // in the PC's numbering
      if (i + 2 < params.size() && params[i + 1] == 5) {
        int index = params[i + 2];
        colour = index < 16 ? std::optional<int>(SwapRedAndBlue(index & 7) | (index & 8))
                            : PcColourOf256(index);
        i += 2;
      } else if (i + 4 < params.size() && params[i + 1] == 2) {
        auto component = [&](std::size_t n) {
          return static_cast<std::uint32_t>(std::min(params[i + n], 0xFF));
        };
        colour = PcColourOfRgb((component(2) << 16) | (component(3) << 8) | component(4));
        i += 4;
      } else {
        return;
      }
      if (colour) {
        (fore ? pen.foreground : pen.background) = SwapRedAndBlue(*colour & 7);
        (fore ? pen.bright_foreground : pen.bright_background) = *colour >= 8;
      }
    }
  }
}

class AnsiReader {
 public:
  AnsiReader(std::string_view bytes, bool utf8) : bytes_(bytes), utf8_(utf8) {}

  Cells Read() {
    std::size_t pos = 0;
    if (utf8_ && bytes_.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;  // byte order mark
    while (pos < bytes_.size()) {
      auto byte = static_cast<std::uint8_t>(bytes_[pos]);
      // Column 80 was written: whatever comes next starts the next row, as on the PC console.
      if (column_ == kScreenColumns) {
        ++row_;
        column_ = 0;
      }
      if (byte == kEndOfFile) break;
      switch (byte) {
        case '\n':
          row_ = std::min(row_ + 1, kRowLimit);
          column_ = 0;
          ++line_;
          ++pos;
          break;
        case '\r':
          column_ = 0;
          ++pos;
          break;
        case '\t':
          column_ = std::min(kScreenColumns, (column_ / 8 + 1) * 8);
          ++pos;
          break;
        case kEscape:
          pos = ReadEscape(pos);
          break;
        default:
          if (utf8_ && byte >= 0x80) {
            Put(DecodeCharacter(pos));
          } else {
            Put(byte);
            ++pos;
          }
      }
    }
    return cells_;
  }

 private:
  std::uint8_t DecodeCharacter(std::size_t& pos) {
    std::size_t start = pos;
    std::optional<char32_t> code_point = DecodeUtf8(bytes_, pos);
    if (!code_point) {
      throw InputError(line_, "byte " + Hex2(static_cast<std::uint8_t>(bytes_[start])) +
                                  " is not part of a UTF-8 character");
    }
    std::optional<std::uint8_t> character = PcCharacter(*code_point);
    if (!character) {
      throw InputError(line_, "the character " + CodePoint(*code_point) + " (" +
                                  std::string(bytes_.substr(start, pos - start)) +
                                  ") is not in the PC character set");
    }
    return *character;
  }

  void Put(std::uint8_t character) {
    if (row_ >= kScreenRows) {
      throw InputError(line_, "the picture goes on below row 25 (a screen is 80x25)");
    }
    std::size_t cell = static_cast<std::size_t>(row_ * kScreenColumns + column_);
    cells_[cell * 2] = character;
    cells_[cell * 2 + 1] = pen_.Attribute();
    last_cell_ = cell;
    ++column_;
  }

  // Blanks in the current colours over the cells from first to last (row-major, inclusive).
  void Erase(int first, int last) {
    for (int cell = std::max(first, 0); cell <= std::min(last, kScreenRows * kScreenColumns - 1);
         ++cell) {
      cells_[static_cast<std::size_t>(cell) * 2] = kBlank;
      cells_[static_cast<std::size_t>(cell) * 2 + 1] = pen_.Attribute();
    }
  }

  // ESC at pos. Returns the position behind the sequence.
  std::size_t ReadEscape(std::size_t pos) {
    // An ESC that starts no control sequence is dropped on its own.
    if (pos + 1 >= bytes_.size() || bytes_[pos + 1] != '[') return pos + 1;
    std::size_t at = pos + 2;
    std::string parameters;
    while (at < bytes_.size() && bytes_[at] >= 0x30 && bytes_[at] <= 0x3F) {
      parameters += bytes_[at++];
    }
    bool intermediates = false;
    while (at < bytes_.size() && bytes_[at] >= 0x20 && bytes_[at] <= 0x2F) {
      intermediates = true;
      ++at;
    }
    if (at >= bytes_.size()) {
      throw InputError(line_, "an escape sequence is cut off by the end of the file");
    }
    auto final_byte = static_cast<std::uint8_t>(bytes_[at]);
    if (final_byte < 0x40 || final_byte > 0x7E) {
      throw InputError(line_, "an escape sequence (ESC [ " + parameters + ") is broken by byte " +
                                  Hex2(final_byte));
    }
    if (!intermediates) Perform(parameters, static_cast<char>(final_byte));
    return at + 1;
  }

  static std::optional<std::vector<int>> Numbers(std::string_view text) {
    std::vector<int> numbers;
    int value = 0;
    for (char c : text) {
      if (c == ';') {
        numbers.push_back(value);
        value = 0;
      } else if (c >= '0' && c <= '9') {
        value = std::min(value * 10 + (c - '0'), 0xFFFF);
      } else {
        return std::nullopt;
      }
    }
    if (!text.empty()) numbers.push_back(value);
    return numbers;
  }

  // The numbers of a control sequence; an absent or zero one counts as the default given.
  struct Parameters {
    std::vector<int> numbers;
    int At(std::size_t i, int absent) const {
      return i < numbers.size() && numbers[i] != 0 ? numbers[i] : absent;
    }
  };

  void Perform(std::string_view parameters, char final_byte) {
    char marker = parameters.empty() ? '\0' : parameters.front();
    if (marker >= 0x3C && marker <= 0x3F) {
      PerformPrivate(marker, parameters.substr(1), final_byte);
      return;
    }
    std::optional<std::vector<int>> numbers = Numbers(parameters);
    if (!numbers) return;
    Parameters params{*numbers};
    switch (final_byte) {
      case 'm':
        ApplySgr(params.numbers, pen_);
        break;
      case 'J':
        EraseInDisplay(params.At(0, 0));
        break;
      case 'K':
        EraseInLine(params.At(0, 0));
        break;
      default:
        MoveCursor(params, final_byte);
    }
  }

  // ESC [ = n s: the cell just written holds character n (see the header). Other private
  // sequences (modes, PabloDraw colours and the like) are nothing a text screen keeps.
  void PerformPrivate(char marker, std::string_view parameters, char final_byte) {
    std::optional<std::vector<int>> numbers = Numbers(parameters);
    if (marker == '=' && final_byte == 's' && numbers && numbers->size() == 1 &&
        numbers->front() <= 0xFF && last_cell_) {
      cells_[*last_cell_ * 2] = static_cast<std::uint8_t>(numbers->front());
    }
  }

  void MoveCursor(const Parameters& params, char final_byte) {
    switch (final_byte) {
      case 'A':
        row_ = std::max(row_ - params.At(0, 1), 0);
        break;
      case 'B':
        row_ = std::min(row_ + params.At(0, 1), kRowLimit);
        break;
      case 'C':
        column_ = std::min(column_ + params.At(0, 1), kScreenColumns);
        break;
      case 'D':
        column_ = std::max(column_ - params.At(0, 1), 0);
        break;
      case 'H':
      case 'f':
        row_ = params.At(0, 1) - 1;
        column_ = std::min(params.At(1, 1), kScreenColumns) - 1;
        break;
      case 's':
        saved_row_ = row_;
        saved_column_ = column_;
        break;
      case 'u':
        row_ = saved_row_;
        column_ = saved_column_;
        break;
      default:
        break;  // nothing a text screen keeps
    }
  }

  // The cell of the cursor, counted row by row from 0.
  int CursorCell() const { return std::min(row_, kScreenRows) * kScreenColumns + column_; }

  void EraseInDisplay(int mode) {
    if (mode == 0) {
      Erase(CursorCell(), kScreenRows * kScreenColumns - 1);
    } else if (mode == 1) {
      Erase(0, CursorCell());
    } else if (mode == 2) {
      Erase(0, kScreenRows * kScreenColumns - 1);
      row_ = column_ = 0;
    }
  }

  void EraseInLine(int mode) {
    if (row_ >= kScreenRows) return;
    int row_start = row_ * kScreenColumns;
    if (mode == 0) {
      Erase(CursorCell(), row_start + kScreenColumns - 1);
    } else if (mode == 1) {
      Erase(row_start, std::min(CursorCell(), row_start + kScreenColumns - 1));
    } else if (mode == 2) {
      Erase(row_start, row_start + kScreenColumns - 1);
    }
  }

  std::string_view bytes_;
  bool utf8_;
  Cells cells_ = BlankCells();
  int row_ = 0;
  int column_ = 0;  // 80 after the last column was written
  int saved_row_ = 0;
  int saved_column_ = 0;
  int line_ = 1;
  Pen pen_;
  std::optional<std::size_t> last_cell_;
};

bool LooksLikeUtf8(std::string_view bytes) {
  bool non_ascii = false;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    auto byte = static_cast<std::uint8_t>(bytes[pos]);
    if (byte == kEndOfFile) break;
    if (byte < 0x80) {
      ++pos;
      continue;
    }
    non_ascii = true;
    if (!DecodeUtf8(bytes, pos)) return false;
  }
  return non_ascii;
}

// ---------------------------------------------------------------- writing

// One complete SGR sequence for the attribute as PC art files have it: bright foregrounds as
// bold (SGR 1), which is what the editors of that world expect. It starts with a reset, so it
// does not depend on what was set before.
std::string PcArtSgr(std::uint8_t attribute) {
  int fore = attribute & 0x0F;
  std::string sgr = "\x1b[0";
  if (fore >= 8) sgr += ";1";
  if (attribute & 0x80) sgr += ";5";
  sgr += ';';
  AppendForeground(sgr, fore & 7, Palette::kSixteen);
  sgr += ';';
  AppendBackground(sgr, (attribute >> 4) & 0x07, Palette::kSixteen);
  sgr += 'm';
  return sgr;
}

// What stands in a CP437 file for a character that readers take as a control code.
std::optional<std::uint8_t> Cp437LookAlike(std::uint8_t character) {
  switch (character) {
    case 0x09:
      return 0x6F;  // white circle: small o
    case 0x0A:
      return 0x08;  // inverse white circle: inverse bullet
    case 0x0D:
      return 0x0E;  // note: double note
    case 0x1A:
      return 0x10;  // arrow right: triangle right
    case 0x1B:
      return 0x11;  // arrow left: triangle left
    default:
      return std::nullopt;
  }
}

std::string CharacterFixUp(std::uint8_t character) {
  return "\x1b[=" + std::to_string(character) + "s";
}

void WriteCharacter(std::uint8_t character, bool utf8, std::string& out) {
  if (!utf8) {
    if (std::optional<std::uint8_t> look_alike = Cp437LookAlike(character)) {
      out += static_cast<char>(*look_alike);
      out += CharacterFixUp(character);
    } else {
      out += static_cast<char>(character);
    }
    return;
  }
  if (character == 0x00) {
    out += ' ';
    out += CharacterFixUp(character);
  } else if (character == 0xFF) {
    out += EncodeUtf8(0x00A0);  // no-break space: the blank that is not 20h
  } else {
    out += Cp437ToUtf8(character);
  }
}

bool IsDefaultBlank(const Cells& cells, std::size_t cell) {
  return cells[cell * 2] == kBlank && cells[cell * 2 + 1] == kNormalAttribute;
}

}  // namespace

Cells ReadAnsiArt(std::string_view bytes, TextEncoding encoding) {
  bool utf8 = encoding == TextEncoding::kUtf8 ||
              (encoding == TextEncoding::kDetect && LooksLikeUtf8(bytes));
  return AnsiReader(bytes, utf8).Read();
}

std::string WriteAnsiArt(const Cells& cells, TextEncoding encoding, Palette palette) {
  bool utf8 = encoding == TextEncoding::kUtf8;
  std::string out = "\x1b[0m";
  std::uint8_t pen = kNormalAttribute;
  for (int row = 0; row < kScreenRows; ++row) {
    std::size_t first = static_cast<std::size_t>(row * kScreenColumns);
    // Blanks in grey on black at the end of a row are what a reader starts from: the row ends
    // early with CR LF. A full row ends without one, since writing column 80 already moves on.
    std::size_t end = first + kScreenColumns;
    while (end > first && IsDefaultBlank(cells, end - 1)) --end;
    for (std::size_t cell = first; cell < end; ++cell) {
      std::uint8_t attribute = cells[cell * 2 + 1];
      if (attribute != pen) {
        out += utf8 ? AttributeSequence(attribute, palette) : PcArtSgr(attribute);
        pen = attribute;
      }
      WriteCharacter(cells[cell * 2], utf8, out);
    }
    if (end < first + kScreenColumns) out += "\r\n";
  }
  out += "\x1b[0m";
  return out;
}

std::string TerminalPicture(const Cells& cells, Palette palette) {
  std::string out;
  for (int row = 0; row < kScreenRows; ++row) {
    std::optional<std::uint8_t> pen;
    for (int column = 0; column < kScreenColumns; ++column) {
      std::size_t cell = static_cast<std::size_t>(row * kScreenColumns + column);
      std::uint8_t attribute = cells[cell * 2 + 1];
      if (attribute != pen) {
        out += AttributeSequence(attribute, palette);
        pen = attribute;
      }
      out += Cp437ToUtf8(cells[cell * 2]);
    }
    // Reset before the newline, so that no colour runs on beyond column 80 or into the prompt.
    out += "\x1b[0m\n";
  }
  return out;
}

}  // namespace zolmar::bsv
