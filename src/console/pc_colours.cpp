/*
 * Builds SGR text that shows a PC attribute byte in the terminal's palette, and maps colours sent
 * back to PC colour numbers. AttributeSequence writes a full sequence that starts with a reset.
 * AttributeChange writes only the parts that differ, and uses the full sequence when that is not
 * longer, or when eight-colour bold or blink has to be switched off. Both go through
 * AppendForeground and AppendBackground, which mask the colour and pass an SGR base of 30 or 40 to
 * one palette switch.
 */
#include "console/pc_colours.h"

namespace zolmar {
namespace {

// Writes 0xRRGGBB as the decimal "R;G;B" that follows 38;2 or 48;2; for example, 0xAA5500 becomes
// 170;85;0.
void AppendRgb(std::string& out, std::uint32_t rgb) {
  out += std::to_string((rgb >> 16) & 0xFF);
  out += ';';
  out += std::to_string((rgb >> 8) & 0xFF);
  out += ';';
  out += std::to_string(rgb & 0xFF);
}

// The sixteen are SGR 30-37 and 90-97 for the foreground, 40-47 for the background; the other
// palettes are chosen by 38 and 48.
void AppendColour(std::string& out, int colour, Palette palette, int base) {
  auto index = static_cast<std::size_t>(colour);
  switch (palette) {
    case Palette::kEight:
      // Eight colours drop bit 3. Colour 12 masks to 4, which swaps to 1, giving foreground 31.
      out += std::to_string(base + SwapRedAndBlue(colour & 0x07));
      return;
    case Palette::kSixteen:
      // Bit 3 adds 60, giving 90-97. Backgrounds arrive already masked to 0-7, so they stay in
      // 40-47.
      out += std::to_string(base + ((colour & 0x08) ? 60 : 0) + SwapRedAndBlue(colour & 0x07));
      return;
    case Palette::k256:
      // base + 8 gives 38 or 48, the extended-colour selectors.
      out += std::to_string(base + 8) + ";5;" + std::to_string(k256Palette[index]);
      return;
    case Palette::kTrueColour:
      out += std::to_string(base + 8) + ";2;";
      AppendRgb(out, kVgaPalette[index]);
      return;
  }
}

// In eight colours the bright foreground is bold.
bool Bold(std::uint8_t attribute, Palette palette) {
  return palette == Palette::kEight && (attribute & 0x08) != 0;
}

}  // namespace

void AppendForeground(std::string& out, int colour, Palette palette) {
  AppendColour(out, colour & 0x0F, palette, 30);
}

// The background has no bright colours: bit 3 of its nibble is the blink.
void AppendBackground(std::string& out, int colour, Palette palette) {
  AppendColour(out, colour & 0x07, palette, 40);
}

std::string AttributeSequence(std::uint8_t attribute, Palette palette) {
  std::string out = "\x1b[0;";
  if (Bold(attribute, palette)) out += "1;";
  AppendForeground(out, attribute & 0x0F, palette);
  out += ';';
  AppendBackground(out, (attribute >> 4) & 0x07, palette);
  if (attribute & 0x80) out += ";5";
  out += 'm';
  return out;
}

std::string AttributeChange(std::uint8_t from, std::uint8_t to, Palette palette) {
  std::string whole = AttributeSequence(to, palette);
  // A bright or blink bit (0x88) that is set in from but clear in to can only be switched off by
  // the reset at the start of the whole sequence.
  if (palette == Palette::kEight && ((from & ~to) & 0x88) != 0) return whole;
  std::string out = "\x1b[";
  auto separate = [&out] {
    if (out.size() > 2) out += ';';
  };
  if (Bold(to, palette) && !Bold(from, palette)) out += '1';
  std::uint8_t colour_bits = palette == Palette::kEight ? 0x07 : 0x0F;
  if ((from ^ to) & colour_bits) {
    separate();
    AppendForeground(out, to & 0x0F, palette);
  }
  if ((from ^ to) & 0x70) {
    separate();
    AppendBackground(out, (to >> 4) & 0x07, palette);
  }
  if ((from ^ to) & 0x80) {
    separate();
    out += (to & 0x80) ? "5" : "25";
  }
  out += 'm';
  // For example, in sixteen colours from 0x07 to 0x0F the change is ESC[97m, which is shorter than
  // the whole sequence ESC[0;97;40m.
  return out.size() < whole.size() ? out : whole;
}

// A reverse lookup: returns the lowest PC colour whose chosen 256-colour entry equals the index.
std::optional<int> PcColourOf256(int index) {
  for (int colour = 0; colour < 16; ++colour) {
    if (k256Palette[static_cast<std::size_t>(colour)] == index) return colour;
  }
  return std::nullopt;
}

std::optional<int> PcColourOfRgb(std::uint32_t rgb) {
  for (int colour = 0; colour < 16; ++colour) {
    if (kVgaPalette[static_cast<std::size_t>(colour)] == rgb) return colour;
  }
  return std::nullopt;
}

}  // namespace zolmar
