/*
 * Finds the directory of the running executable through /proc/self/exe.
 */
#include "system/program_directory.h"

#include <unistd.h>

namespace zolmar {

std::string RunningProgramDirectory() {
  std::string path(4096, '\0');
  ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  // readlink adds no terminator, and a result that fills the whole buffer may be cut short, so it
  // counts as unreadable.
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(length));
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace zolmar
