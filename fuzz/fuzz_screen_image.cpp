// Screen image files as the loader places them: any bytes, any header. The loader says "short"
// exactly when the file holds fewer bytes than its header promises; the bytes land in page 0 as
// memory would take them (checked against a byte-by-byte model wherever the image does not reach
// into both text pages); the cursor and colours stay as they were.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/screen.h"
#include "console/screen_image.h"
#include "fuzz_check.h"

namespace {

constexpr std::uint32_t kColourPage = 0xB8000;
constexpr std::uint32_t kMonochromePage = 0xB0000;

std::uint16_t WordAt(const std::uint8_t* data, std::size_t at) {
  return static_cast<std::uint16_t>(data[at] | (data[at + 1] << 8));
}

bool InPage(std::uint32_t address, std::uint32_t page) {
  return address >= page && address < page + zolmar::kPageBytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zolmar;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Screen screen;
  // A screen with something on it, as after a prompt: the image must not move the cursor.
  screen.WriteText("x");
  const int row = screen.cursor_row();
  const int column = screen.cursor_column();
  const std::array<std::uint8_t, kPageBytes> before = screen.page();

  bool complete = PlaceScreenImage(bytes, screen);

  FUZZ_CHECK(screen.cursor_row() == row && screen.cursor_column() == column);
  FUZZ_CHECK(screen.attribute() == kNormalAttribute);
  if (size < kImageHeaderBytes) {
    FUZZ_CHECK(!complete);
    FUZZ_CHECK(screen.page() == before);
    return 0;
  }
  const std::uint32_t destination = std::uint32_t{WordAt(data, 1)} * 16 + WordAt(data, 3);
  const std::size_t length = WordAt(data, 5);
  const std::size_t arrived = std::min(length, size - kImageHeaderBytes);
  FUZZ_CHECK(complete == (arrived == length));

  bool reaches_colour = false;
  bool reaches_monochrome = false;
  std::array<std::uint8_t, kPageBytes> expected = before;
  for (std::size_t i = 0; i < arrived; ++i) {
    std::uint32_t address = destination + static_cast<std::uint32_t>(i);
    for (std::uint32_t page : {kColourPage, kMonochromePage}) {
      if (!InPage(address, page)) continue;
      (page == kColourPage ? reaches_colour : reaches_monochrome) = true;
      expected[address - page] = data[kImageHeaderBytes + i];
    }
  }
  // An image long enough to cover both pages overlays one on the other in the one page the
  // model keeps; which wins there is the loader's choice.
  if (!(reaches_colour && reaches_monochrome)) FUZZ_CHECK(screen.page() == expected);
  return 0;
}
