/*
 * Gives callers whole transfers over read and write. WriteAll loops until every byte is out,
 * retrying on EINTR and waiting in poll on EAGAIN. ReadAll appends chunks of at most 64 KiB until
 * end of file or the cap. CopyAll pairs that chunked read with WriteAll.
 */
#include "system/write_all.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace zolmar {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd ready{fd, POLLOUT, 0};
        ::poll(&ready, 1, -1);
        continue;
      }
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool ReadAll(int fd, std::string& bytes, std::size_t max_bytes) {
  std::array<char, 65536> buffer;
  while (bytes.size() < max_bytes) {
    // Each read asks for at most what is left below max_bytes, so with max_bytes 10 and 7 held, at
    // most 3 bytes come in and bytes never grows past the cap.
    ssize_t got = ::read(fd, buffer.data(), std::min(buffer.size(), max_bytes - bytes.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    bytes.append(buffer.data(), static_cast<std::size_t>(got));
  }
  return true;
}

CopyResult CopyAll(int in, int out) {
  std::array<char, 65536> buffer;
  while (true) {
    ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return CopyResult::kReadFailed;
    if (got == 0) return CopyResult::kDone;
    if (!WriteAll(out, std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
      return CopyResult::kWriteFailed;
    }
  }
}

}  // namespace zolmar
