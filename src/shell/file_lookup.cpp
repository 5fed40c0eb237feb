#include "shell/file_lookup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace zolmar::shell {
namespace {

bool IsHidden(std::string_view name) { return !name.empty() && name.front() == '.'; }

// Whether the entry `name` of the directory open as dir_fd (AT_FDCWD for the current one) is of
// the kind.
bool IsKind(int dir_fd, const char* name, EntryKind kind) {
  struct stat info {};
  int flags = kind == EntryKind::kDeletableFile ? AT_SYMLINK_NOFOLLOW : 0;
  if (::fstatat(dir_fd, name, &info, flags) != 0) return false;
  switch (kind) {
    case EntryKind::kFile:
      return S_ISREG(info.st_mode);
    case EntryKind::kDirectory:
      return S_ISDIR(info.st_mode);
    case EntryKind::kProgram:
      return S_ISREG(info.st_mode) && ::faccessat(dir_fd, name, X_OK, AT_EACCESS) == 0;
    case EntryKind::kDeletableFile:
      return S_ISREG(info.st_mode);
  }
  return false;
}

class DirectoryStream {
 public:
  explicit DirectoryStream(const std::string& path) : dir_(::opendir(path.c_str())) {}
  ~DirectoryStream() {
    if (dir_) ::closedir(dir_);
  }
  DirectoryStream(const DirectoryStream&) = delete;
  DirectoryStream& operator=(const DirectoryStream&) = delete;
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

// The name in the directory (a prefix ending in "/", or empty for the current directory) of the
// entry of that kind that `name` means: itself when it is one, else the one entry whose name
// matches regardless of case.
std::optional<std::string> FindName(const std::string& directory, std::string_view name,
                                    EntryKind kind) {
  std::string exact = directory + std::string(name);
  if (IsKind(AT_FDCWD, exact.c_str(), kind)) return std::string(name);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  DirectoryStream stream(directory.empty() ? std::string(".") : directory);
  if (!stream.get()) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* entry = ::readdir(stream.get())) {
    std::string_view entry_name = entry->d_name;
    if (entry_name == name || !EqualsIgnoringCase(entry_name, name)) continue;
    if (kind == EntryKind::kDeletableFile && IsHidden(entry_name)) continue;
    if (!IsKind(::dirfd(stream.get()), entry->d_name, kind)) continue;
    if (found) return std::nullopt;  // two spellings: neither is meant more than the other
    found = std::string(entry_name);
  }
  return found;
}

}  // namespace

std::optional<std::string> FindEntry(std::string_view path, EntryKind kind) {
  if (path.empty()) return std::nullopt;
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (kind == EntryKind::kDeletableFile && IsHidden(name)) return std::nullopt;
  // The directories on the way are found regardless of case too; one that is not there stays as
  // typed, and the entry is then not found.
  std::string directory;
  std::string_view rest =
      slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
  while (!rest.empty()) {
    std::size_t end = rest.find('/');
    std::string_view part = rest.substr(0, end);
    directory += FindName(directory, part, EntryKind::kDirectory).value_or(std::string(part));
    directory += '/';
    rest.remove_prefix(end + 1);
  }
  auto found = FindName(directory, name, kind);
  if (!found) return std::nullopt;
  return directory + *found;
}

std::optional<std::string> FindProgram(std::string_view word, std::string_view path_variable) {
  if (word.find_first_of("/\\") != std::string_view::npos) {
    return FindEntry(ToLinuxPath(word), EntryKind::kProgram);
  }
  if (word.empty() || word == "." || word == "..") return std::nullopt;
  std::vector<std::string> directories;
  std::size_t start = 0;
  while (start <= path_variable.size()) {
    std::size_t colon = path_variable.find(':', start);
    if (colon == std::string_view::npos) colon = path_variable.size();
    if (colon > start) directories.emplace_back(path_variable.substr(start, colon - start));
    start = colon + 1;
  }
  for (const std::string& directory : directories) {
    std::string candidate = directory + "/" + std::string(word);
    if (IsKind(AT_FDCWD, candidate.c_str(), EntryKind::kProgram)) return candidate;
  }
  for (const std::string& directory : directories) {
    if (auto found = FindEntry(directory + "/" + std::string(word), EntryKind::kProgram)) {
      return found;
    }
  }
  return std::nullopt;
}

}  // namespace zolmar::shell
