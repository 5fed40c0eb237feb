// Writing every byte to a descriptor, and copying every byte from one descriptor to another.
#pragma once

#include <string_view>

namespace zolmar {

// Writes all bytes, through partial writes, interruptions and a full non-blocking descriptor;
// false when the descriptor refuses (a closed pipe, a terminal that is gone).
bool WriteAll(int fd, std::string_view bytes);

// How a copy from one descriptor to another ended; errno tells why it stopped short.
enum class CopyResult { kDone, kReadFailed, kWriteFailed };

// Reads `in` to its end, piece by piece through interruptions, and writes each piece to `out`
// with WriteAll.
CopyResult CopyAll(int in, int out);

}  // namespace zolmar
