/*
 * Resolves a program word to an executable path, either directly as a path or by scanning the PATH
 * directories.
 */
#include "system/program_search.h"

#include <cstdlib>
#include <vector>

#include "system/disk_entries.h"
#include "system/names.h"

namespace zolmar {

std::optional<std::string> FindProgram(std::string_view word, std::string_view path_variable) {
  if (word.find_first_of("/\\") != std::string_view::npos) {
    return FindEntry(ToLinuxPath(word), EntryKind::kProgram);
  }
  if (word.empty() || word == "." || word == "..") return std::nullopt;
  std::vector<std::string> directories;
  std::size_t start = 0;
  // The "<=" reaches the part after the last colon; "/bin::/usr/bin:" yields only /bin and
  // /usr/bin.
  while (start <= path_variable.size()) {
    std::size_t colon = path_variable.find(':', start);
    if (colon == std::string_view::npos) colon = path_variable.size();
    if (colon > start) directories.emplace_back(path_variable.substr(start, colon - start));
    start = colon + 1;
  }
  for (const std::string& directory : directories) {
    std::string candidate = directory + "/" + std::string(word);
    if (IsPathOfKind(candidate, EntryKind::kProgram)) return candidate;
  }
  // Case matters only once no directory holds the exact name, so an exact name in a later
  // directory beats a differently cased one in an earlier directory.
  for (const std::string& directory : directories) {
    if (auto found = FindEntry(directory + "/" + std::string(word), EntryKind::kProgram)) {
      return found;
    }
  }
  return std::nullopt;
}

std::optional<std::string> FindProgramOnPath(std::string_view word) {
  const char* path_variable = std::getenv("PATH");
  return FindProgram(word, path_variable ? path_variable : kDefaultPath);
}

}  // namespace zolmar
