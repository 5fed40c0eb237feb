#include "system/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "system/cp437.h"
#include "system/names.h"
#include "system/read_only.h"

namespace zolmar {
namespace {

// Entries of the current directory that match the name regardless of case.
std::vector<std::string> MatchesIgnoringCase(const std::string& name) {
  std::vector<std::string> matches;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("."), ::closedir);
  if (!dir) return matches;
  while (dirent* entry = ::readdir(dir.get())) {
    if (EqualsIgnoringCase(entry->d_name, name)) matches.emplace_back(entry->d_name);
  }
  return matches;
}

// The name as found in the current directory: the exact name first, then the one name that
// differs only in case. Two such names and no exact one is no match: taking either could read
// or delete the wrong file. Names with a directory part are taken as they are.
std::string FindName(const std::string& name, bool (*acceptable)(const std::string&)) {
  if (name.find('/') != std::string::npos || acceptable(name)) return name;
  std::vector<std::string> found;
  for (const auto& match : MatchesIgnoringCase(name)) {
    if (acceptable(match)) found.push_back(match);
  }
  return found.size() == 1 ? found.front() : name;
}

bool Exists(const std::string& path) {
  struct stat info{};
  return ::lstat(path.c_str(), &info) == 0;
}

bool CurrentDirectoryVanished() {
  struct stat info{};
  return ::stat(".", &info) != 0 || info.st_nlink == 0;
}

// Only plain files are ever deleted: no directory, no link, no hidden file.
bool DeletableFile(const std::string& name) {
  struct stat info{};
  return !name.empty() && name.front() != '.' && ::lstat(name.c_str(), &info) == 0 &&
         S_ISREG(info.st_mode);
}

using PathTest = bool (*)(const std::string& path);

bool IsDirectory(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsFileThroughLinks(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsPlainVisibleFile(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::string_view base =
      slash == std::string::npos ? path : std::string_view(path).substr(slash + 1);
  struct stat info{};
  return !base.empty() && base.front() != '.' && ::lstat(path.c_str(), &info) == 0 &&
         S_ISREG(info.st_mode);
}

// The entry of the directory (a prefix ending in "/", or empty for the current directory) that
// name means: itself when it passes the test, else the one entry that passes it and whose name
// matches regardless of case. Two such entries are no match.
std::optional<std::string> FindEntryIn(const std::string& directory, std::string_view name,
                                       PathTest test) {
  if (test(directory + std::string(name))) return std::string(name);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.empty() ? "." : directory.c_str()),
                                          ::closedir);
  if (!dir) return std::nullopt;
  std::optional<std::string> found;
  while (dirent* entry = ::readdir(dir.get())) {
    std::string_view entry_name = entry->d_name;
    if (entry_name == name || !EqualsIgnoringCase(entry_name, name)) continue;
    if (!test(directory + entry->d_name)) continue;
    if (found) return std::nullopt;
    found = std::string(entry_name);
  }
  return found;
}

// The path (Linux form) as found on disk part by part: the directories on the way with
// IsDirectory (a part found nowhere stays as written), the last part with the test.
std::optional<std::string> FindPath(std::string_view path, PathTest test) {
  std::size_t slash = path.rfind('/');
  std::string directory;
  std::string_view rest =
      slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
  while (!rest.empty()) {
    std::size_t end = rest.find('/');
    std::string_view part = rest.substr(0, end);
    directory += FindEntryIn(directory, part, IsDirectory).value_or(std::string(part));
    directory += '/';
    rest.remove_prefix(end + 1);
  }
  auto found = FindEntryIn(directory, path.substr(slash + 1), test);
  if (!found) return std::nullopt;
  return directory + *found;
}

}  // namespace

ErrorNumber OpenErrorNumber(int error, std::string_view name) {
  switch (error) {
    case ENOENT: {
      std::string path(name);
      auto slash = path.find_last_of('/');
      bool directory_missing = slash != std::string::npos
                                   ? slash > 0 && !Exists(path.substr(0, slash))
                                   : CurrentDirectoryVanished();
      return directory_missing ? kPathNotFound : kFileNotFound;
    }
    case ENOTDIR:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
      return kPathFileAccessError;
    case ETXTBSY:
    case EAGAIN:
      return kPermissionDenied;
    case EIO:
      return kDeviceIoError;
    default:
      return kFileNotFound;  // EMFILE and ENFILE among them: no handle free
  }
}

std::string PosixFileSystem::ReadFile(std::string_view name, std::size_t max_bytes,
                                      ErrorNumber read_error, std::source_location where) {
  std::string path = FindName(TextToUtf8(name), Exists);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) Fail(OpenErrorNumber(errno, path), where);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info{};
  if (::fstat(fd, &info) != 0) Fail(read_error, where);
  // A directory opens on Linux; to the program it is a name it may not read.
  if (S_ISDIR(info.st_mode)) Fail(kPathFileAccessError, where);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::string bytes;
  char buffer[65536];
  while (bytes.size() < max_bytes) {
    std::size_t want = std::min(sizeof buffer, max_bytes - bytes.size());
    ssize_t n = ::read(fd, buffer, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(read_error, where);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

void PosixFileSystem::ChangeDirectory(std::string_view directory, std::source_location where) {
  // The directory text is handed over unchanged: no trimming, no case change.
  if (::chdir(TextToUtf8(directory).c_str()) != 0) {
    Fail(errno == EACCES ? kPathFileAccessError : kPathNotFound, where);
  }
}

void PosixFileSystem::DeleteFile(std::string_view name, std::source_location where) {
  std::string path = FindName(TextToUtf8(name), DeletableFile);
  if (!DeletableFile(path)) Fail(kFileNotFound, where);
  struct stat info{};
  ::lstat(path.c_str(), &info);
  // A read-only file stays, even for a user who could unlink it.
  if (IsReadOnly(info.st_mode)) Fail(kPathFileAccessError, where);
  if (::unlink(path.c_str()) != 0) {
    Fail(errno == EACCES || errno == EPERM ? kPathFileAccessError : kFileNotFound, where);
  }
}

std::optional<DirectoryIdentity> PosixFileSystem::IdentifyDirectory(std::string_view directory) {
  struct stat info{};
  if (::stat(TextToUtf8(directory).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return std::nullopt;
  }
  return DirectoryIdentity{static_cast<unsigned long long>(info.st_dev),
                           static_cast<unsigned long long>(info.st_ino)};
}

std::optional<FileSnapshot> PosixFileSystem::SnapshotFile(std::string_view name,
                                                          FileLookup lookup) {
  bool plain = lookup == FileLookup::kDeletable;
  auto path =
      FindPath(ToLinuxPath(TextToUtf8(name)), plain ? IsPlainVisibleFile : IsFileThroughLinks);
  if (!path) return std::nullopt;
  int fd = ::open(path->c_str(),
                  O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (plain ? O_NOFOLLOW : 0));
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info{};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  FileSnapshot snapshot{
      {static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino)},
      {}};
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return snapshot;
    snapshot.bytes.append(buffer, static_cast<std::size_t>(n));
    if (snapshot.bytes.size() > kMaxSnapshotBytes) return std::nullopt;
  }
}

}  // namespace zolmar
