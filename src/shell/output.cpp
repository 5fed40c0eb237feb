#include "shell/output.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace zolmar::shell {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void WriteLine(int fd, std::string_view text) {
  std::string line(text);
  line += '\n';
  WriteAll(fd, line);  // a closed output has no one to tell
}

}  // namespace zolmar::shell
