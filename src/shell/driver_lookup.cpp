/*
 * Resolves a command word to a file, trying the six driver words in the driver folders before the
 * PATH search FindProgram does.
 */
#include "shell/driver_lookup.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>

#include "system/disk_entries.h"
#include "system/names.h"
#include "system/program_directory.h"
#include "system/program_search.h"

namespace zolmar::shell {

bool IsDriverWord(std::string_view word) {
  // Compared regardless of case, so "DSZ" counts too.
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

std::optional<std::string> FindCommand(std::string_view word, std::string_view path_variable) {
  if (IsDriverWord(word)) {
    // Unset and empty both mean no user folder, since DriverFolders drops an empty one.
    const char* user_folder = std::getenv("ZOLMAR_DRIVERS");
    for (const std::string& folder :
         DriverFolders(RunningProgramDirectory(), user_folder ? user_folder : "")) {
      std::string candidate = folder + "/" + std::string(word);
      // The first folder holding a matching executable wins; a miss in every folder falls through
      // to PATH.
      if (auto found = FindEntry(candidate, EntryKind::kProgram)) return found;
    }
  }
  return FindProgram(word, path_variable);
}

}  // namespace zolmar::shell
