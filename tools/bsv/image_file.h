// Screen image files as the program loads them, for the tool: what the screen shows after the
// file is placed on a cleared screen, and what is odd or wrong about the file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bsv/cells.h"

namespace zolmar::bsv {

struct LoadedImage {
  Cells cells;                       // the screen after loading, cleared first
  std::vector<std::string> notes;    // loads, but not as a full-screen image made here would
  std::optional<std::string> fault;  // the program would stop with "Bad file mode"
};

LoadedImage LoadImage(std::string_view file_bytes);

// A full-screen image file: header FDh, B800:0000, length 4000, then the cells.
std::string MakeImageFile(const Cells& cells);

}  // namespace zolmar::bsv
