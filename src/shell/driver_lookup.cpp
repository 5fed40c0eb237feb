#include "shell/driver_lookup.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>

#include "shell/file_lookup.h"

namespace zolmar::shell {

bool IsDriverWord(std::string_view word) {
  static constexpr std::array<std::string_view, 6> kWords = {"jmodem",  "lynx",   "superk",
                                                             "mlink16", "cmodem", "dsz"};
  for (std::string_view driver : kWords) {
    if (EqualsIgnoringCase(word, driver)) return true;
  }
  return false;
}

std::vector<std::string> DriverFolders(std::string_view program_dir, std::string_view user_folder) {
  std::vector<std::string> folders;
  if (!program_dir.empty()) {
    // "BIN/../lib" as the name says, BIN being the real directory of the program.
    folders.push_back(
        (std::filesystem::path(program_dir).parent_path() / "lib/zolmar/drivers").string());
    folders.push_back(std::string(program_dir) + "/drivers");
  }
  if (!user_folder.empty()) folders.emplace_back(user_folder);
  return folders;
}

std::string RunningProgramDirectory() {
  std::string path(4096, '\0');
  ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(length));
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash == 0 ? 1 : slash);
}

std::optional<std::string> FindCommand(std::string_view word, std::string_view path_variable) {
  if (IsDriverWord(word)) {
    const char* user_folder = std::getenv("ZOLMAR_DRIVERS");
    for (const std::string& folder :
         DriverFolders(RunningProgramDirectory(), user_folder ? user_folder : "")) {
      std::string candidate = folder + "/" + std::string(word);
      if (auto found = FindEntry(candidate, EntryKind::kProgram)) return found;
    }
  }
  return FindProgram(word, path_variable);
}

}  // namespace zolmar::shell
