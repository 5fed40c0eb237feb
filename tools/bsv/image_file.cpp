/*
 * Reads and writes screen image files: a 7-byte header followed by image bytes. LoadImage starts
 * from a cleared Screen, lets PlaceScreenImage put the file on it, and always returns the first
 * 4000 bytes of that page as cells. When placing fails, it also sets a fault chosen by the file's
 * size. Notes on a header that loads but is not a plain full-screen image are added whenever the 7
 * header bytes exist. MakeImageFile passes the raw cell bytes to MakeScreenImage.
 */
#include "bsv/image_file.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "console/screen_image.h"

namespace zolmar::bsv {
namespace {

// Little-endian: the bytes 00h B8h give B800h. The caller must make sure at + 1 is within the
// bytes.
std::uint16_t Word(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                    (static_cast<std::uint8_t>(bytes[at + 1]) << 8));
}

// %0*X takes its width from digits: Hex(0xFD, 2) gives "FD".
std::string Hex(unsigned value, int digits) {
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "%0*X", digits, value);
  return text.data();
}

std::string Bytes(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// Notes on a header that the program accepts but that differs from a full-screen image.
void NoteHeader(std::string_view file_bytes, std::vector<std::string>& notes) {
  // Header layout: a kind byte, then segment, offset and length as little-endian words at 1, 3 and
  // 5.
  auto kind = static_cast<std::uint8_t>(file_bytes[0]);
  std::uint16_t segment = Word(file_bytes, 1);
  std::uint16_t offset = Word(file_bytes, 3);
  std::uint16_t length = Word(file_bytes, 5);
  if (kind != kImageKind) {
    notes.push_back("the first byte is " + Hex(kind, 2) + "h, not FDh (it loads all the same)");
  }
  // Real-mode address: B800:0000 gives B8000h. B000:8000 gives the same address and passes as
  // well.
  std::uint32_t destination = std::uint32_t{segment} * 16 + offset;
  std::uint32_t end = destination + length;
  // Only the first 4000 bytes of the colour or the monochrome text page are on the screen.
  auto shows_in = [&](std::uint32_t page_start) {
    // True when the range from destination to end overlaps the visible 4000 bytes of that page.
    return destination < page_start + kVisibleBytes && end > page_start;
  };
  std::string where = Hex(segment, 4) + ":" + Hex(offset, 4);
  // Only the first matching case adds a note; a zero length is tested first, because it would
  // otherwise be reported as off the screen.
  if (length == 0) {
    notes.push_back("the header says the image is 0 bytes long: nothing shows");
  } else if (!shows_in(0xB8000) && !shows_in(0xB0000)) {
    notes.push_back("the image is placed at " + where + ", off the screen: nothing of it shows");
  } else if (destination != 0xB8000) {
    notes.push_back("the image is placed at " + where + ", not at B800:0000");
  } else if (length < kVisibleBytes) {
    notes.push_back("the image holds " + Bytes(length) + ", less than the 4000 of a screen");
  } else if (length > kVisibleBytes) {
    notes.push_back("the image holds " + Bytes(length) +
                    "; what lies past the 4000 of the screen does not show");
  }
  // The min keeps a short file at 0 instead of wrapping around: a 4010-byte file with length 4000
  // leaves 3 bytes.
  std::size_t surplus = file_bytes.size() - std::min(file_bytes.size(), kImageHeaderBytes + length);
  if (surplus > 0) notes.push_back(Bytes(surplus) + " after the image are never read");
}

}  // namespace

LoadedImage LoadImage(std::string_view file_bytes) {
  Screen screen;  // blanks in grey on black, as after a clear
  LoadedImage image;
  if (!PlaceScreenImage(file_bytes, screen)) {
    if (file_bytes.empty()) {
      image.fault = "the file is empty; a screen image starts with a 7-byte header";
    } else if (file_bytes.size() < kImageHeaderBytes) {
      image.fault = "the file holds " + Bytes(file_bytes.size()) +
                    ", fewer than the 7 of a screen image header";
    } else {
      image.fault = "the file is short: the header announces " + Bytes(Word(file_bytes, 5)) +
                    " of image, the file holds " + Bytes(file_bytes.size() - kImageHeaderBytes) +
                    " after the header";
    }
  }
  // Notes are added even after a fault, and only when the header is complete, since NoteHeader
  // reads up to byte 6.
  if (file_bytes.size() >= kImageHeaderBytes) NoteHeader(file_bytes, image.notes);
  // Cells are always filled, so a failed load returns whatever was placed on the cleared screen.
  std::copy_n(screen.page().begin(), kVisibleBytes, image.cells.begin());
  return image;
}

std::string MakeImageFile(const Cells& cells) {
  return MakeScreenImage(
      std::string_view(reinterpret_cast<const char*>(cells.data()), cells.size()));
}

}  // namespace zolmar::bsv
