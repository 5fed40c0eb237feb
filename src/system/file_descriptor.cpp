#include "system/file_descriptor.h"

#include <unistd.h>

namespace zolmar {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

bool FileDescriptor::Close() {
  if (fd_ < 0) return false;
  int fd = fd_;
  fd_ = -1;
  // Linux frees the descriptor even when close fails: it is never closed twice.
  return ::close(fd) == 0;
}

}  // namespace zolmar
