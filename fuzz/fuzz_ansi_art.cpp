// ANSI art as zolmar-bsv reads it: any bytes give a screen or an InputError, nothing else; and a
// screen read from anything, written out in either character set, reads back as the same cells.
// The first byte of the input says how the file is to be read; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bsv/ansi_art.h"
#include "bsv/cells.h"
#include "bsv/image_file.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zolmar::bsv;
  if (size == 0) return 0;
  constexpr TextEncoding kEncodings[] = {TextEncoding::kDetect, TextEncoding::kCp437,
                                         TextEncoding::kUtf8};
  const TextEncoding encoding = kEncodings[data[0] % 3];
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  Cells cells;
  try {
    cells = ReadAnsiArt(bytes, encoding);
  } catch (const InputError&) {
    return 0;
  }
  using zolmar::Palette;
  FUZZ_CHECK(ReadAnsiArt(WriteAnsiArt(cells, TextEncoding::kCp437), TextEncoding::kCp437) == cells);
  // UTF-8 art in each palette a terminal may take.
  for (Palette palette : {Palette::kSixteen, Palette::k256, Palette::kTrueColour}) {
    FUZZ_CHECK(ReadAnsiArt(WriteAnsiArt(cells, TextEncoding::kUtf8, palette),
                           TextEncoding::kUtf8) == cells);
  }
  // The same cells as a screen image file load back as themselves.
  LoadedImage loaded = LoadImage(MakeImageFile(cells));
  FUZZ_CHECK(!loaded.fault && loaded.cells == cells);
  // Showing them on a terminal must not fail in any palette.
  for (Palette palette : {Palette::kSixteen, Palette::k256, Palette::kTrueColour}) {
    TerminalPicture(cells, palette);
  }
  return 0;
}
