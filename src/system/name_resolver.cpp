/*
 * Applies the lookup rule on top of DirectoryEntries, checking each entry as a directory prefix
 * plus a name. An exact match wins. A match regardless of case counts only when it is the one
 * entry of the requested kind. FindPath resolves each directory part in turn before the last part.
 */
#include "system/name_resolver.h"

#include "system/names.h"

namespace zolmar {
namespace {

bool IsEntryOfKind(const DirectoryEntries& entries, const std::string& directory,
                   std::string_view name, EntryKind kind) {
  // Only kDeletableFile looks at the name itself; every other kind is judged by DirectoryEntries
  // alone.
  bool hidden = !name.empty() && name.front() == '.';
  if (kind == EntryKind::kDeletableFile && hidden) return false;
  return entries.IsKind(directory + std::string(name), kind);
}

}  // namespace

bool IsPathOfKind(const DirectoryEntries& entries, std::string_view path, EntryKind kind) {
  // The directory part keeps its slash, so "a/b/c.txt" is checked as "a/b/" plus "c.txt".
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return IsEntryOfKind(entries, "", path, kind);
  return IsEntryOfKind(entries, std::string(path.substr(0, slash + 1)), path.substr(slash + 1),
                       kind);
}

std::optional<std::string> FindEntryIn(const DirectoryEntries& entries,
                                       const std::string& directory, std::string_view name,
                                       EntryKind kind) {
  if (IsEntryOfKind(entries, directory, name, kind)) return std::string(name);
  // These names have no letters, so no other spelling could match them.
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  std::optional<std::string> found;
  for (const std::string& entry : entries.Names(directory)) {
    // The exact name was already tried above. For "read.me" with both "Read.me" and "READ.ME"
    // present and no "read.me", the result is nullopt.
    if (entry == name || !EqualsIgnoringCase(entry, name)) continue;
    if (!IsEntryOfKind(entries, directory, entry, kind)) continue;
    if (found) return std::nullopt;  // two spellings: neither is meant more than the other
    found = entry;
  }
  return found;
}

std::optional<std::string> FindPath(const DirectoryEntries& entries, std::string_view path,
                                    EntryKind kind) {
  std::size_t slash = path.rfind('/');
  std::string directory;
  std::string_view rest =
      slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
  // rest always ends in "/", so each find succeeds. A leading "/" gives an empty first part, which
  // stays empty and keeps the path absolute.
  while (!rest.empty()) {
    std::size_t end = rest.find('/');
    std::string_view part = rest.substr(0, end);
    directory +=
        FindEntryIn(entries, directory, part, EntryKind::kDirectory).value_or(std::string(part));
    directory += '/';
    rest.remove_prefix(end + 1);
  }
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto found = FindEntryIn(entries, directory, name, kind);
  if (!found) return std::nullopt;
  return directory + *found;
}

std::string FindInCurrentDirectory(const DirectoryEntries& entries, std::string_view name,
                                   EntryKind kind) {
  if (name.find('/') != std::string_view::npos) return std::string(name);
  return FindEntryIn(entries, "", name, kind).value_or(std::string(name));
}

}  // namespace zolmar
