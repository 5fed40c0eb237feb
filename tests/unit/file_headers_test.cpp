// The file headers the driver reads off the line, from real transfers between lrzsz, C-Kermit and
// G-Kermit captured byte for byte (tests/unit/data), and from the sequences that must not be
// taken for a header.
#include "drivers/file_headers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zolmar::drivers {
namespace {

struct Chunk {
  LineDirection direction;
  std::string bytes;
};

// A capture: one chunk a line, ">" from the sender and "<" from the receiver, in hex.
std::vector<Chunk> ReadCapture(const std::string& name) {
  std::ifstream file(std::string(ZOLMAR_TEST_DATA) + "/" + name);
  EXPECT_TRUE(file) << name;
  std::vector<Chunk> chunks;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || (line[0] != '>' && line[0] != '<')) continue;
    Chunk chunk{line[0] == '>' ? LineDirection::kFromSender : LineDirection::kFromReceiver, {}};
    std::istringstream hex(line.substr(1));
    std::string pair;
    while (hex >> pair) chunk.bytes += static_cast<char>(std::stoi(pair, nullptr, 16));
    chunks.push_back(std::move(chunk));
  }
  return chunks;
}

std::vector<std::string> Headers(FileHeaderReader& reader) {
  std::vector<std::string> found;
  while (auto header = reader.Next()) {
    found.push_back(header->name + " " +
                    (header->length ? std::to_string(*header->length) : std::string("?")));
  }
  return found;
}

TEST(FileHeaders, ReadsEachFileOfRealTransfers) {
  const struct {
    const char* capture;
    Protocol protocol;
    std::vector<std::string> headers;
  } cases[] = {
      {"zmodem-two-files.txt", Protocol::kZmodem, {"notes.txt 14", "data \xC3\xA9.bin 3000"}},
      {"ymodem-two-files.txt", Protocol::kYmodem, {"notes.txt 14", "data \xC3\xA9.bin 3000"}},
      {"kermit-two-files.txt", Protocol::kKermit, {"notes.txt 14", "data \xC3\xA9.bin 3000"}},
      {"kermit-long-two-files.txt", Protocol::kKermit, {"notes.txt 14", "data \xC3\xA9.bin 3000"}},
      // G-Kermit drops what a 7-bit name cannot carry.
      {"gkermit-two-files.txt", Protocol::kKermit, {"notes.txt 14", "data  3000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capture);
    std::vector<Chunk> chunks = ReadCapture(c.capture);
    ASSERT_FALSE(chunks.empty());
    // Whole chunks, and a byte at a time: a header split across reads is the same header.
    FileHeaderReader whole(c.protocol);
    FileHeaderReader bytewise(c.protocol);
    for (const Chunk& chunk : chunks) {
      whole.Feed(chunk.direction, chunk.bytes);
      for (char byte : chunk.bytes) bytewise.Feed(chunk.direction, std::string_view(&byte, 1));
    }
    EXPECT_EQ(Headers(whole), c.headers);
    EXPECT_EQ(Headers(bytewise), c.headers);
  }
}

TEST(FileHeaders, DataThatLooksLikeAHeaderStartIsNoHeader) {
  // A YMODEM data block numbered 0 (the 256th) of a binary file, and ZMODEM data that carries a
  // header's first bytes but not its type.
  FileHeaderReader ymodem(Protocol::kYmodem);
  std::string block = std::string("\x01\x00\xFF", 3) + "\x07\x08binary\x00\x01\x02" +
                      std::string(119, '\x1A') + "\x12\x34";
  ymodem.Feed(LineDirection::kFromSender, block);
  EXPECT_EQ(Headers(ymodem), std::vector<std::string>{});
  FileHeaderReader zmodem(Protocol::kZmodem);
  zmodem.Feed(LineDirection::kFromSender, std::string("**\x18"
                                                      "A\x0A\0\0\0\0ab",
                                                      11));
  EXPECT_EQ(Headers(zmodem), std::vector<std::string>{});
}

TEST(FileHeaders, KermitPrefixesAreUndone) {
  const struct {
    const char* data;
    const char* decoded;
  } cases[] = {
      {"abc", "abc"},
      {"#M#J", "\r\n"},   // control characters
      {"##x", "#x"},      // the prefix itself
      {"&a#&", "\xE1&"},  // the eighth bit, and "&" quoted
      {"~$x", "xxxx"},    // a run of four
      {"~#&a", "\xE1\xE1\xE1"},
      {"ab#", "ab"},  // cut off: what came whole stays
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeKermitData(c.data, '#', '&', '~'), c.decoded) << c.data;
  }
}

}  // namespace
}  // namespace zolmar::drivers
