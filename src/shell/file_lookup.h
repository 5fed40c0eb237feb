// Names as DOS users type them: "\" separates directories as "/" does, and a name finds its file
// regardless of case, the exact spelling first (system/name_resolver.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "system/disk_entries.h"  // FindEntry, EntryKind
#include "system/names.h"         // ToLinuxPath, EqualsIgnoringCase

namespace zolmar::shell {

// FindEntry(path, kind): what a path (in Linux form) names on disk, found part by part: each part
// is the entry of its directory with exactly that name when there is one, else the one entry
// whose name matches regardless of case (the last part an entry of the kind, the others
// directories). nullopt when the last part finds none, or more than one.
using zolmar::EntryKind;
using zolmar::FindEntry;

// The file a program word runs. A word with a separator is a path, from the current directory;
// any other word is looked up in the directories of path_variable (a PATH value): the exact name
// in each of them first, then each of them regardless of case. Empty PATH entries are skipped:
// the current directory is searched only when PATH names it.
std::optional<std::string> FindProgram(std::string_view word, std::string_view path_variable);

}  // namespace zolmar::shell
