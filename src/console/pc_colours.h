// The sixteen colours of the PC display on a terminal: the VGA palette, the colour numbers of
// the two worlds and the SGR sequences that show an attribute byte (foreground bits 0-3,
// background bits 4-6, blink bit 7) in the palette the terminal takes. Pure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zolmar {

// How a terminal is told a colour.
enum class Palette : std::uint8_t {
  kEight,       // its own eight colours (SGR 30-37, 40-47), the bright foreground as bold (SGR 1)
  kSixteen,     // its own sixteen colours (SGR 30-37, 90-97, 40-47): they follow its theme
  k256,         // the nearest entries of the fixed part of the 256-colour palette (38;5, 48;5)
  kTrueColour,  // the VGA values as 24-bit colour (SGR 38;2 and 48;2)
};

// The colours of the PC display (VGA text palette), in the PC's order: blue is 1, red 4.
inline constexpr std::array<std::uint32_t, 16> kVgaPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// The colour of an entry of the 256-colour palette's fixed part: the 6x6x6 cube (16-231, levels
// 00, 5F, 87, AF, D7, FF) and the grey ramp (232-255, 08 + 10n). Entries 0-15 follow the
// terminal's theme and have no fixed colour; they are not asked for.
constexpr std::uint32_t Xterm256Colour(int index) {
  if (index >= 232) {
    std::uint32_t grey = static_cast<std::uint32_t>(8 + 10 * (index - 232));
    return (grey << 16) | (grey << 8) | grey;
  }
  constexpr std::uint32_t kLevels[6] = {0x00, 0x5F, 0x87, 0xAF, 0xD7, 0xFF};
  int cube = index - 16;
  return (kLevels[cube / 36] << 16) | (kLevels[cube / 6 % 6] << 8) | kLevels[cube % 6];
}

// The entry 16-255 nearest to a colour, by the sum of the squared differences of red, green
// and blue; the lower index where two are as near.
constexpr int Nearest256(std::uint32_t rgb) {
  auto distance = [rgb](std::uint32_t other) {
    long sum = 0;
    for (int shift : {16, 8, 0}) {
      long difference = static_cast<long>((rgb >> shift) & 0xFF) - ((other >> shift) & 0xFF);
      sum += difference * difference;
    }
    return sum;
  };
  int best = 16;
  for (int index = 17; index < 256; ++index) {
    if (distance(Xterm256Colour(index)) < distance(Xterm256Colour(best))) best = index;
  }
  return best;
}

// The entry of the 256-colour palette that stands for each PC colour.
inline constexpr std::array<int, 16> k256Palette = [] {
  std::array<int, 16> indexes{};
  for (std::size_t colour = 0; colour < 16; ++colour) {
    indexes[colour] = Nearest256(kVgaPalette[colour]);
  }
  return indexes;
}();

// The PC numbers its colours blue-green-red from bit 0, ANSI red-green-blue: swapping bits 0
// and 2 converts in both directions.
constexpr int SwapRedAndBlue(int colour) {
  return ((colour & 1) << 2) | (colour & 2) | ((colour & 4) >> 2);
}

// The SGR parameters (no ESC [, no m) that set a foreground colour 0-15 or a background 0-7. In
// eight colours a bright foreground is its dark colour here: the bold that brightens it is part
// of the attribute's sequence.
void AppendForeground(std::string& out, int colour, Palette palette);
void AppendBackground(std::string& out, int colour, Palette palette);

// The whole SGR sequence for an attribute byte; it starts with a reset, so it does not depend
// on what was set before.
std::string AttributeSequence(std::uint8_t attribute, Palette palette);
// The shortest SGR sequence that changes the terminal's colours from one attribute to another:
// only the parts that differ, or the whole attribute when that is shorter. In eight colours bold
// and blink are only switched off by the whole attribute, which starts with a reset: SGR 22 and 25
// are no VT100's.
std::string AttributeChange(std::uint8_t from, std::uint8_t to, Palette palette);

// The PC colour (0-15) that a colour sent in the 256-colour palette (its index) or as 24-bit
// colour stands for when it is one this program sends; nullopt for any other.
std::optional<int> PcColourOf256(int index);
std::optional<int> PcColourOfRgb(std::uint32_t rgb);

}  // namespace zolmar
