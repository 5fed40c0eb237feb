// The sixteen colours of the PC display on a terminal: the VGA palette, the colour numbers of
// the two worlds and the SGR sequences that show an attribute byte (foreground bits 0-3,
// background bits 4-6, blink bit 7) in the palette the terminal takes. Pure.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zolmar {

// How a terminal is told a colour.
enum class Palette : std::uint8_t {
  kSixteen,     // its own sixteen colours (SGR 30-37, 90-97, 40-47): they follow its theme
  kTrueColour,  // the VGA values as 24-bit colour (SGR 38;2 and 48;2)
};

// The colours of the PC display (VGA text palette), in the PC's order: blue is 1, red 4.
inline constexpr std::array<std::uint32_t, 16> kVgaPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// The PC numbers its colours blue-green-red from bit 0, ANSI red-green-blue: swapping bits 0
// and 2 converts in both directions.
constexpr int SwapRedAndBlue(int colour) {
  return ((colour & 1) << 2) | (colour & 2) | ((colour & 4) >> 2);
}

// The SGR parameters (no ESC [, no m) that set a foreground colour 0-15 or a background 0-7.
void AppendForeground(std::string& out, int colour, Palette palette);
void AppendBackground(std::string& out, int colour, Palette palette);

// The whole SGR sequence for an attribute byte; it starts with a reset, so it does not depend
// on what was set before.
std::string AttributeSequence(std::uint8_t attribute, Palette palette);
// The shortest SGR sequence that changes the terminal's colours from one attribute to another:
// only the parts that differ, or the whole attribute when that is shorter.
std::string AttributeChange(std::uint8_t from, std::uint8_t to, Palette palette);

}  // namespace zolmar
