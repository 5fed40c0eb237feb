// The visible part of a screen image: 25 rows of 80 cells, row by row, each a character byte
// followed by its attribute byte, exactly as the first 4000 bytes of display page 0 hold them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "console/screen.h"
#include "system/cp437.h"

namespace zolmar::bsv {

using Cells = std::array<std::uint8_t, kVisibleBytes>;

inline constexpr std::size_t kCellCount = kVisibleBytes / 2;

// The screen after a clear: blanks in grey on black.
inline Cells BlankCells() {
  Cells cells;
  for (std::size_t i = 0; i < cells.size(); i += 2) {
    cells[i] = kBlank;
    cells[i + 1] = kNormalAttribute;
  }
  return cells;
}

// The PC character that shows as this glyph, the symbols of the control codes 01h-1Fh and 7Fh
// included (in a picture, a smiley is character 01h).
inline std::optional<std::uint8_t> PcCharacter(char32_t code_point) {
  if (std::optional<std::uint8_t> character = UnicodeToCp437(code_point)) return character;
  for (int byte = 0x01; byte <= 0x7F; ++byte) {
    if (byte == 0x20) byte = 0x7F;  // only the control codes remain to be looked at
    if (Cp437ToUnicode(static_cast<std::uint8_t>(byte)) == code_point) {
      return static_cast<std::uint8_t>(byte);
    }
  }
  return std::nullopt;
}

// A fault in an input file. line counts from 1; 0 when the file as a whole is meant.
class InputError : public std::runtime_error {
 public:
  InputError(int line, const std::string& message) : std::runtime_error(message), line_(line) {}
  int line() const { return line_; }

 private:
  int line_;
};

}  // namespace zolmar::bsv
