/*
 * Reads and builds screen image files. PlaceScreenImage decodes the header's segment, offset and
 * length and turns segment:offset into a linear address. It offers the data to both the colour and
 * the monochrome text page, and PlaceInPage clips the range to each page and passes only the
 * overlap to Screen::WritePage. ShowScreenImage reads the file and fails, after placing what
 * arrived, when it was short. MakeScreenImage writes the same layout.
 */
#include "console/screen_image.h"

#include <algorithm>

namespace zolmar {
namespace {

constexpr std::uint32_t kColourPageStart = 0xB8000;
constexpr std::uint32_t kMonochromePageStart = 0xB0000;

// Little-endian word at byte at: bytes 34h, 12h give 1234h. The caller keeps at+1 within bytes.
std::uint16_t Word(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                    (static_cast<std::uint8_t>(bytes[at + 1]) << 8));
}

// Copies the part of [destination, destination + data) that falls into the page at page_start.
void PlaceInPage(std::uint32_t destination, std::string_view data, std::uint32_t page_start,
                 Screen& screen) {
  // Computed in 64 bits so that destination plus size cannot wrap. With destination B8FFCh and 10
  // bytes, begin is B8FFCh and end is B9000h, so 4 bytes land at offset 4092 and 6 are dropped.
  std::uint64_t begin = std::max<std::uint64_t>(destination, page_start);
  std::uint64_t end =
      std::min<std::uint64_t>(std::uint64_t{destination} + data.size(), page_start + kPageBytes);
  if (begin >= end) return;
  screen.WritePage(begin - page_start, data.substr(begin - destination, end - begin));
}

}  // namespace

bool PlaceScreenImage(std::string_view file_bytes, Screen& screen) {
  if (file_bytes.size() < kImageHeaderBytes) return false;
  // Byte 0, the kind, is skipped; the words start at bytes 1, 3 and 5.
  std::uint16_t segment = Word(file_bytes, 1);
  std::uint16_t offset = Word(file_bytes, 3);
  std::uint16_t length = Word(file_bytes, 5);
  // substr stops at the file's end, so a short file yields fewer than length bytes, and the return
  // value reports that after placement.
  std::string_view data = file_bytes.substr(kImageHeaderBytes, length);
  // Real-mode address: B800h:0010h gives B8010h, and the largest, FFFFh*16+FFFFh = 10FFEFh, fits
  // in 32 bits.
  std::uint32_t destination = std::uint32_t{segment} * 16 + offset;
  PlaceInPage(destination, data, kColourPageStart, screen);
  // Both pages get the same range and each takes only its overlap; a long range that starts in the
  // monochrome page can reach the colour page too.
  PlaceInPage(destination, data, kMonochromePageStart, screen);
  return data.size() == length;
}

void ShowScreenImage(Screen& screen, FileSystem& file_system, std::string_view name,
                     std::source_location where) {
  // The header says at most 65,535 data bytes; nothing behind them is read.
  std::string bytes = file_system.ReadFile(name, kImageHeaderBytes + 0xFFFF, kBadFileMode, where);
  if (!PlaceScreenImage(bytes, screen)) Fail(kBadFileMode, where);
}

std::string MakeScreenImage(std::string_view data, std::uint16_t segment, std::uint16_t offset) {
  std::string file;
  file += static_cast<char>(kImageKind);
  // Each word is written low byte first, as Word reads it: a data length of 300 writes 2Ch, 01h.
  for (std::uint16_t word : {segment, offset, static_cast<std::uint16_t>(data.size())}) {
    file += static_cast<char>(word & 0xFF);
    file += static_cast<char>(word >> 8);
  }
  file += data;
  return file;
}

}  // namespace zolmar
