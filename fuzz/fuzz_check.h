// What the fuzz targets share: a check that stops the fuzzer with a message, and a small
// deterministic random source so one input always replays the same way.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Unlike assert, stays on in every build type.
#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (false)

namespace zolmar::fuzz {

// xorshift32: chunk sizes and interleavings from one seed byte of the input.
class Choices {
 public:
  explicit Choices(std::uint8_t seed) : state_(0x9E3779B9u ^ (std::uint32_t{seed} * 0x01000193u)) {}
  std::uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // A number from 0 to bound - 1.
  std::uint32_t Below(std::uint32_t bound) { return Next() % bound; }

 private:
  std::uint32_t state_;
};

}  // namespace zolmar::fuzz
