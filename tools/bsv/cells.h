// The visible part of a screen image: 25 rows of 80 cells, row by row, each a character byte
// followed by its attribute byte, exactly as the first 4000 bytes of display page 0 hold them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "console/screen.h"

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

// A fault in an input file. line counts from 1; 0 when the file as a whole is meant.
class InputError : public std::runtime_error {
 public:
  InputError(int line, const std::string& message) : std::runtime_error(message), line_(line) {}
  int line() const { return line_; }

 private:
  int line_;
};

}  // namespace zolmar::bsv
