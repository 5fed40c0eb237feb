// Names found on the Linux file system by the rule of system/name_resolver.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/name_resolver.h"

namespace zolmar {

// The directories and entries of the disk; relative paths are from the current directory.
class DiskEntries : public DirectoryEntries {
 public:
  std::vector<std::string> Names(const std::string& directory) const override;
  bool IsKind(const std::string& path, EntryKind kind) const override;
};

// What a path (Linux form) names on disk: FindPath over DiskEntries.
std::optional<std::string> FindEntry(std::string_view path, EntryKind kind);

// Whether the entry at path (exactly as written) is of the kind: IsPathOfKind over DiskEntries.
bool IsPathOfKind(std::string_view path, EntryKind kind);

}  // namespace zolmar
