// Reading a descriptor to its end, writing every byte to one, and copying every byte from one
// to another.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zolmar {

// Writes all bytes, through partial writes, interruptions and a full non-blocking descriptor;
// false when the descriptor refuses (a closed pipe, a terminal that is gone).
bool WriteAll(int fd, std::string_view bytes);

// Appends what fd holds to bytes, piece by piece through interruptions, up to its end or until
// bytes holds max_bytes; false when a read fails (errno tells why).
bool ReadAll(int fd, std::string& bytes, std::size_t max_bytes);

// How a copy from one descriptor to another ended; errno tells why it stopped short.
enum class CopyResult { kDone, kReadFailed, kWriteFailed };

// Reads `in` to its end, piece by piece through interruptions, and writes each piece to `out`
// with WriteAll.
CopyResult CopyAll(int in, int out);

}  // namespace zolmar
