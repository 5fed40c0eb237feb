// Names as DOS users type them: "\" separates directories as "/" does, and a name finds its file
// regardless of case, the exact spelling first.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "system/names.h"  // ToLinuxPath, EqualsIgnoringCase

namespace zolmar::shell {

enum class EntryKind {
  kFile,          // a regular file (through symbolic links)
  kDirectory,     // a directory (through symbolic links)
  kProgram,       // a regular file we may execute
  kDeletableFile  // a regular file itself, not a link, and not hidden (name starts with ".")
};

// What a path (in Linux form) names on disk, found part by part: each part is the entry of its
// directory with exactly that name when there is one, else the one entry whose name matches
// regardless of case (the last part an entry of the kind, the others directories). nullopt when
// the last part finds none, or more than one.
std::optional<std::string> FindEntry(std::string_view path, EntryKind kind);

// The file a program word runs. A word with a separator is a path, from the current directory;
// any other word is looked up in the directories of path_variable (a PATH value): the exact name
// in each of them first, then each of them regardless of case. Empty PATH entries are skipped:
// the current directory is searched only when PATH names it.
std::optional<std::string> FindProgram(std::string_view word, std::string_view path_variable);

}  // namespace zolmar::shell
