// How a name finds its entry, as DOS users expect on a file system that tells case apart: the
// entry with exactly that name when there is one, else the one entry whose name matches
// regardless of case. Two such entries and no exact one are no match: taking either could read,
// run or delete the wrong file. The rule is pure: it asks a DirectoryEntries what is there, so
// the disk (system/disk_entries.h) and a test's memory answer alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zolmar {

enum class EntryKind {
  kAny,           // anything that is there, itself (a symbolic link is not followed)
  kFile,          // a regular file (through symbolic links)
  kDirectory,     // a directory (through symbolic links)
  kProgram,       // a regular file we may execute
  kDeletableFile  // a regular file itself, not a link, and not hidden (name starts with ".")
};

// What the resolver needs to know of directories. A directory is given as a prefix of a path:
// empty for the current directory, else ending in "/".
class DirectoryEntries {
 public:
  virtual ~DirectoryEntries() = default;
  // The names in the directory; none when it cannot be read.
  virtual std::vector<std::string> Names(const std::string& directory) const = 0;
  // Whether the entry at path is of the kind by what it is (its name is judged by the resolver).
  virtual bool IsKind(const std::string& path, EntryKind kind) const = 0;
};

// Whether the entry at path is of the kind: what it is, and for kDeletableFile a last part that
// is not hidden (does not start with ".").
bool IsPathOfKind(const DirectoryEntries& entries, std::string_view path, EntryKind kind);

// The name in the directory of the entry of the kind that name means: itself when it is one,
// else the one entry of the kind whose name matches regardless of case. nullopt when there is
// none, or more than one.
std::optional<std::string> FindEntryIn(const DirectoryEntries& entries,
                                       const std::string& directory, std::string_view name,
                                       EntryKind kind);

// What a path ("/" separators) names, found part by part: each directory on the way as a
// directory by FindEntryIn (one it does not find stays as written, and the path then finds
// nothing), the last part as an entry of the kind. nullopt when the last part finds none, or
// more than one.
std::optional<std::string> FindPath(const DirectoryEntries& entries, std::string_view path,
                                    EntryKind kind);

// A name of the program's own files as found in the current directory: one with a directory
// part as written, any other by FindEntryIn. A name that finds nothing stays as written, so that
// opening it fails with the reason of the refusal.
std::string FindInCurrentDirectory(const DirectoryEntries& entries, std::string_view name,
                                   EntryKind kind);

}  // namespace zolmar
