// Screen image files: a 7-byte header (kind, segment, offset, length; words little-endian) and
// the bytes that are placed in display memory at segment:offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

#include "console/screen.h"
#include "system/file_system.h"

namespace zolmar {

inline constexpr std::size_t kImageHeaderBytes = 7;
inline constexpr std::uint8_t kImageKind = 0xFD;
inline constexpr std::uint16_t kColourTextSegment = 0xB800;

// Places the data of a screen image file into display page 0 as memory would take it: a
// destination in the colour (B8000h-B8FFFh) or monochrome (B0000h-B0FFFh) text page lands at
// that distance from the page start; bytes outside the page are dropped. Returns false when the
// file holds fewer than 7 bytes or fewer than its header's length; what did arrive is placed.
bool PlaceScreenImage(std::string_view file_bytes, Screen& screen);

// Opens the named file of the current directory (any case), places it, and fails with "Bad file
// mode" when it is short, after the bytes it holds have landed.
void ShowScreenImage(Screen& screen, FileSystem& file_system, std::string_view name,
                     std::source_location where = std::source_location::current());

// A screen image file: the header (its length that of the data) followed by the data.
std::string MakeScreenImage(std::string_view data, std::uint16_t segment = kColourTextSegment,
                            std::uint16_t offset = 0);

}  // namespace zolmar
