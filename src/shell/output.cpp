/*
 * Writes the interpreter's texts; Output keeps the first write error and drops every later write,
 * so error() tells the command its output broke.
 */
#include "shell/output.h"

#include <cerrno>
#include <string>

namespace zolmar::shell {

void WriteLine(int fd, std::string_view text) {
  std::string line(text);
  line += '\n';
  WriteAll(fd, line);  // a closed output has no one to tell
}

void Output::Write(std::string_view bytes) {
  if (error_ != 0) return;
  // A failed write that left errno at 0 is recorded as EIO, so error() is still nonzero.
  if (!WriteAll(fd_, bytes)) error_ = errno != 0 ? errno : EIO;
}

void Output::WriteLine(std::string_view text) {
  std::string line(text);
  line += '\n';
  Write(line);
}

bool Output::CopyFrom(int in) {
  if (error_ != 0) return true;
  switch (CopyAll(in, fd_)) {
    case CopyResult::kDone:
      return true;
    case CopyResult::kReadFailed:
      return false;
    case CopyResult::kWriteFailed:
      error_ = errno != 0 ? errno : EIO;
      return true;
  }
  return true;
}

}  // namespace zolmar::shell
