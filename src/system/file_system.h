// The file system as the program sees it: files are read whole, names are found regardless of
// case, and every refusal becomes an error number.
#pragma once

#include <cstddef>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "system/failure.h"

namespace zolmar {

// Identity of a directory on disk (device and inode on Linux).
struct DirectoryIdentity {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  friend bool operator==(const DirectoryIdentity&, const DirectoryIdentity&) = default;
};

// Identity of a file on disk (device and inode on Linux): two names with one identity are one
// file.
struct FileIdentity {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// A regular file as it is now: which file it is, and everything it holds.
struct FileSnapshot {
  FileIdentity identity;
  std::string bytes;
};

// How a name finds its file. Directories on the way are found as for kCopySource.
enum class FileLookup {
  // As the interpreter's copy finds its source: "\" separates directories as "/" does, and
  // each part is the entry with exactly that name, else the one entry whose name matches
  // regardless of case; a symbolic link is followed to its file.
  kCopySource,
  // As DeleteFile finds its file: the same names, but only a regular file itself (no link) that
  // is not hidden.
  kDeletable,
};

// Files larger than this are not snapshot: they cannot be compared in memory.
inline constexpr std::size_t kMaxSnapshotBytes = 64u << 20;

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens the named file of the current directory for reading (the exact name first, then the
  // one name that matches regardless of case) and reads up to max_bytes of it. An open that
  // fails ends the run with the error of the refusal; a read that fails with read_error.
  virtual std::string ReadFile(std::string_view name, std::size_t max_bytes, ErrorNumber read_error,
                               std::source_location where) = 0;

  // Makes the directory text, handed over unchanged, the current directory.
  virtual void ChangeDirectory(std::string_view directory, std::source_location where) = 0;

  // Deletes the regular file of that name (any case) in the current directory.
  virtual void DeleteFile(std::string_view name, std::source_location where) = 0;

  // The identity of a directory (relative to the current one), if it exists. The text is taken
  // as ChangeDirectory takes it.
  virtual std::optional<DirectoryIdentity> IdentifyDirectory(std::string_view directory) = 0;

  // The identity and bytes of the regular file the name finds (relative to the current
  // directory); nullopt when it finds none, or a file it cannot read whole, or one larger than
  // kMaxSnapshotBytes.
  virtual std::optional<FileSnapshot> SnapshotFile(std::string_view name, FileLookup lookup) = 0;
};

}  // namespace zolmar
