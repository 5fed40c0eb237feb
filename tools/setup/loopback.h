// The loopback test of a serial line: with a plug that joins its transmit to its receive, every
// byte sent comes back as it was.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace zolmar::setup {

struct LoopbackResult {
  unsigned rate = 0;  // bit/s the line ran at; 0 when it has none (a pseudo terminal)
  std::size_t sent = 0;
  std::size_t received = 0;
  std::size_t wrong = 0;  // bytes that came back other than they were sent
};

// Opens and locks the line as a driver does, at the rate (or at its own), sends every byte value
// once and reads back what comes, until it all has or the line has been quiet for a second.
// Throws drivers::LineError when the line cannot be used.
LoopbackResult RunLoopback(const std::string& device, std::optional<unsigned> rate);

}  // namespace zolmar::setup
