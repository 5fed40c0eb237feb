/*
 * Implements FileSystem with Linux calls. Each name is converted to UTF-8 and resolved by the name
 * rules against DiskEntries before it is used. ReadFile, ChangeDirectory and DeleteFile end the
 * run through Fail, with an error number taken from errno or the file's mode. IdentifyDirectory
 * and SnapshotFile answer nullopt instead.
 */
#include "system/posix_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "system/cp437.h"
#include "system/disk_entries.h"
#include "system/file_descriptor.h"
#include "system/names.h"
#include "system/read_only.h"
#include "system/write_all.h"

namespace zolmar {
namespace {

// Uses lstat, so a symbolic link counts as present even when its target is gone.
bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

bool CurrentDirectoryVanished() {
  struct stat info {};
  // A link count of zero means the current directory was removed while still in use.
  return ::stat(".", &info) != 0 || info.st_nlink == 0;
}

}  // namespace

ErrorNumber OpenErrorNumber(int error, std::string_view name) {
  switch (error) {
    case ENOENT: {
      std::string path(name);
      auto slash = path.find_last_of('/');
      // For "a/b.txt" with no "a" the result is kPathNotFound, and with "a" present it is
      // kFileNotFound; a slash at position 0 means the root, which is taken as present.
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
  std::string path = FindInCurrentDirectory(DiskEntries(), TextToUtf8(name), EntryKind::kAny);
  // O_NONBLOCK keeps the open of a FIFO with no writer from hanging; it is cleared again before
  // reading so that reads wait for data.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file.is_open()) Fail(OpenErrorNumber(errno, path), where);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) Fail(read_error, where);
  // A directory opens on Linux; to the program it is a name it may not read.
  if (S_ISDIR(info.st_mode)) Fail(kPathFileAccessError, where);
  ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
  std::string bytes;
  if (!ReadAll(file.get(), bytes, max_bytes)) Fail(read_error, where);
  return bytes;
}

void PosixFileSystem::ChangeDirectory(std::string_view directory, std::source_location where) {
  // The directory text is handed over unchanged: no trimming, no case change.
  if (::chdir(TextToUtf8(directory).c_str()) != 0) {
    // Only EACCES is told apart; every other refusal, ENOENT and ENOTDIR among them, is reported
    // as kPathNotFound.
    Fail(errno == EACCES ? kPathFileAccessError : kPathNotFound, where);
  }
}

void PosixFileSystem::DeleteFile(std::string_view name, std::source_location where) {
  // Only plain files are ever deleted: no directory, no link, no hidden file.
  std::string path =
      FindInCurrentDirectory(DiskEntries(), TextToUtf8(name), EntryKind::kDeletableFile);
  // Checked again because a name that found nothing, or one with a directory part, comes back as
  // written without any check.
  if (!IsPathOfKind(path, EntryKind::kDeletableFile)) Fail(kFileNotFound, where);
  struct stat info {};
  ::lstat(path.c_str(), &info);
  // A read-only file stays, even for a user who could unlink it.
  if (IsReadOnly(info.st_mode)) Fail(kPathFileAccessError, where);
  if (::unlink(path.c_str()) != 0) {
    Fail(errno == EACCES || errno == EPERM ? kPathFileAccessError : kFileNotFound, where);
  }
}

std::optional<DirectoryIdentity> PosixFileSystem::IdentifyDirectory(std::string_view directory) {
  struct stat info {};
  if (::stat(TextToUtf8(directory).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return std::nullopt;
  }
  return DirectoryIdentity{static_cast<unsigned long long>(info.st_dev),
                           static_cast<unsigned long long>(info.st_ino)};
}

std::optional<FileSnapshot> PosixFileSystem::SnapshotFile(std::string_view name,
                                                          FileLookup lookup) {
  bool plain = lookup == FileLookup::kDeletable;
  auto path = FindEntry(ToLinuxPath(TextToUtf8(name)),
                        plain ? EntryKind::kDeletableFile : EntryKind::kFile);
  if (!path) return std::nullopt;
  // With O_NOFOLLOW, a symbolic link put in place after the lookup makes the open fail instead of
  // being followed.
  FileDescriptor file(::open(
      path->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (plain ? O_NOFOLLOW : 0)));
  if (!file.is_open()) return std::nullopt;
  struct stat info {};
  // The identity comes from the opened descriptor, so it belongs to the very file whose bytes are
  // read.
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  FileSnapshot snapshot{
      {static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino)},
      {}};
  // One byte more than a snapshot may hold tells a file that is too large.
  if (!ReadAll(file.get(), snapshot.bytes, kMaxSnapshotBytes + 1)) return std::nullopt;
  // Reading 67,108,865 bytes means the file is over the 67,108,864-byte limit.
  if (snapshot.bytes.size() > kMaxSnapshotBytes) return std::nullopt;
  return snapshot;
}

}  // namespace zolmar
