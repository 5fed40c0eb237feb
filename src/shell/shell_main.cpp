// zolmar-shell: the menu's default command interpreter. "zolmar-shell /C LINE" runs LINE the
// way the DOS interpreter did and exits with its status; without arguments it does nothing.
#include <fcntl.h>
#include <unistd.h>

#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "shell/interpreter.h"
#include "shell/output.h"

namespace {

// Programs expect descriptors 0, 1 and 2 to be open, and the pipes made later must not land on
// them: a closed one becomes /dev/null.
void OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0) continue;
    int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd >= 0 && null_fd != fd) {
      ::dup2(null_fd, fd);
      ::close(null_fd);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zolmar::shell;
  if (argc < 2) return 0;
  OpenStandardDescriptors();
  std::string_view option = argv[1];
  if (option != "/C" && option != "/c") {
    WriteLine(STDERR_FILENO, "usage: zolmar-shell /C LINE");
    return 2;
  }
  try {
    // The menu hands the line over as one argument; typed by hand it may come as several.
    std::string line;
    for (int i = 2; i < argc; ++i) {
      if (i > 2) line += ' ';
      line += argv[i];
    }
    return RunLine(line);
  } catch (const std::bad_alloc&) {
    WriteLine(STDOUT_FILENO, "Insufficient memory");
  } catch (const std::exception&) {
    WriteLine(STDOUT_FILENO, "Internal error");
  }
  return 1;
}
