// Screen sources: a screen drawn in a text editor, in two layers that line up cell for cell.
//
//   # comments and empty lines are allowed outside the picture and the colours
//   legend
//     =  bright cyan on blue        # one letter a colour: "[blinking] FG on BG" or hex "1B"
//     K  yellow on blue
//   picture
//   ...25 rows of the screen as it looks: UTF-8, characters of the PC set; a row shorter than
//   80 columns goes on with blanks
//   colours
//   ...25 rows of exactly 80 letters of the legend, one for each cell
//
// Colour names follow the PC palette: black, blue, green, cyan, red, magenta, brown, light grey,
// dark grey, bright blue, bright green, bright cyan, bright red, bright magenta, yellow, white
// (backgrounds: the first eight). "blinking" sets the blink bit.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "bsv/cells.h"

namespace zolmar::bsv {

// Throws InputError naming the line and what is wrong with it.
Cells ReadScreenSource(std::string_view text);

// "yellow on blue" -> 1Eh; nullopt when the text names no colour.
std::optional<std::uint8_t> ParseColour(std::string_view text);

}  // namespace zolmar::bsv
