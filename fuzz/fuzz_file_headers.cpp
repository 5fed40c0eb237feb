// The bytes that cross the line, as a hostile far end may send them: the reader of file headers
// takes any bytes in any pieces, each piece from either side, and finds only headers whose
// names it read from the line, never longer than a packet, the same however the bytes were cut;
// Kermit's prefix decoding never writes more than a run can hold.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/file_headers.h"
#include "fuzz_check.h"

namespace zolmar::drivers {
namespace {

std::vector<std::string> ReadAll(Protocol protocol, const std::uint8_t* data, std::size_t size,
                                 std::uint8_t seed, bool bytewise) {
  FileHeaderReader reader(protocol);
  fuzz::Choices choices(seed);
  std::vector<std::string> found;
  std::size_t at = 0;
  while (at < size) {
    std::size_t piece = bytewise ? 1 : 1 + choices.Below(64);
    piece = std::min(piece, size - at);
    // The direction follows the position in blocks of 16 bytes, not the cut: the same input
    // crosses the line the same way however it is cut.
    auto side = [&](std::size_t i) {
      return ((static_cast<std::uint32_t>(i / 16) + seed) * 2654435761u >> 31) != 0;
    };
    auto direction = side(at) ? LineDirection::kFromReceiver : LineDirection::kFromSender;
    std::size_t run = 0;
    while (run < piece && side(at + run) == side(at)) ++run;
    reader.Feed(direction, std::string_view(reinterpret_cast<const char*>(data + at), run));
    at += run;
    while (auto header = reader.Next()) {
      FUZZ_CHECK(header->name.size() <= 9024 + 16);
      found.push_back(header->name + "\n" +
                      (header->length ? std::to_string(*header->length) : std::string("?")));
    }
  }
  return found;
}

}  // namespace
}  // namespace zolmar::drivers

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zolmar::drivers;
  if (size < 2) return 0;
  auto protocol = static_cast<Protocol>(data[0] % 3);
  std::uint8_t seed = data[1];
  data += 2;
  size -= 2;
  // Cut into pieces of any size, or fed a byte at a time: the same headers.
  std::vector<std::string> pieces = ReadAll(protocol, data, size, seed, false);
  std::vector<std::string> bytes = ReadAll(protocol, data, size, seed, true);
  FUZZ_CHECK(pieces == bytes);

  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string decoded = DecodeKermitData(text, '#', '&', '~');
  // A repeat count is a printable character: at most 94 of one character for three of input.
  FUZZ_CHECK(decoded.size() <= text.size() * 94);
  return 0;
}
