/*
 * Backs the name resolver with the real file system: DiskEntries lists directories and tests entry
 * kinds, and FindEntry and IsPathOfKind run the resolver over a fresh DiskEntries.
 */
#include "system/disk_entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace zolmar {

std::vector<std::string> DiskEntries::Names(const std::string& directory) const {
  std::vector<std::string> names;
  // An empty directory means the current one; one that cannot be opened yields no names.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.empty() ? "." : directory.c_str()),
                                          ::closedir);
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir.get())) names.emplace_back(entry->d_name);
  return names;
}

bool DiskEntries::IsKind(const std::string& path, EntryKind kind) const {
  struct stat info {};
  // kAny and kDeletableFile look at a symlink itself, so any symlink counts as kAny but never as a
  // deletable file.
  bool itself = kind == EntryKind::kAny || kind == EntryKind::kDeletableFile;
  if ((itself ? ::lstat(path.c_str(), &info) : ::stat(path.c_str(), &info)) != 0) return false;
  switch (kind) {
    case EntryKind::kAny:
      return true;
    case EntryKind::kFile:
    case EntryKind::kDeletableFile:
      return S_ISREG(info.st_mode);
    case EntryKind::kDirectory:
      return S_ISDIR(info.st_mode);
    case EntryKind::kProgram:
      return S_ISREG(info.st_mode) && ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
  }
  return false;
}

std::optional<std::string> FindEntry(std::string_view path, EntryKind kind) {
  return FindPath(DiskEntries(), path, kind);
}

bool IsPathOfKind(std::string_view path, EntryKind kind) {
  return IsPathOfKind(DiskEntries(), path, kind);
}

}  // namespace zolmar
