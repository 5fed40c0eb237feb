#include "shell/output.h"

#include <string>

namespace zolmar::shell {

void WriteLine(int fd, std::string_view text) {
  std::string line(text);
  line += '\n';
  WriteAll(fd, line);  // a closed output has no one to tell
}

}  // namespace zolmar::shell
