/*
 * Turns names typed for a transfer into paths. ResolveFiles converts each word with ToLinuxPath. A
 * wildcard in the last part is expanded against the folder listing from DiskEntries, using
 * MatchesWildcard and ResolveDirectory. Any other word is looked up with FindEntry. Failures are
 * gathered as problem lines rather than thrown, so every word is checked.
 */
#include "drivers/dos_names.h"

#include <algorithm>
#include <cctype>

#include "system/disk_entries.h"
#include "system/names.h"

namespace zolmar::drivers {
namespace {

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

}  // namespace

std::string_view LastPart(std::string_view name) {
  std::size_t slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// Only the last "*" is remembered. Example: "*.txt" against "a.txt" takes the star at n=0, fails
// '.' against 'a', then resumes at n=1, where ".txt" matches.
bool MatchesWildcard(std::string_view pattern, std::string_view name) {
  // The classic walk with one point to go back to after the last "*".
  std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || Lower(pattern[p]) == Lower(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      // After a mismatch, the star swallows one more name character and matching restarts just
      // after it.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

ResolvedFiles ResolveFiles(const std::vector<std::string>& words) {
  ResolvedFiles result;
  for (const std::string& word : words) {
    std::string path = ToLinuxPath(word);
    std::size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // A wildcard name that exists as typed is taken literally, not expanded.
    if (base.find_first_of("*?") != std::string::npos && !IsPathOfKind(path, EntryKind::kAny)) {
      std::string dir_word = slash == std::string::npos ? "" : path.substr(0, slash + 1);
      auto dir = ResolveDirectory(dir_word);
      std::vector<std::string> matches;
      if (dir) {
        for (const std::string& name : DiskEntries().Names(*dir)) {
          if (name == "." || name == ".." || !MatchesWildcard(base, name)) continue;
          // An empty folder is the current one, so the name stays relative.
          std::string file = dir->empty() ? name : *dir + "/" + name;
          if (IsPathOfKind(file, EntryKind::kFile)) matches.push_back(file);
        }
      }
      // The listing order is not relied on: matches are sorted into name order.
      std::sort(matches.begin(), matches.end());
      if (matches.empty()) result.problems.push_back(word + ": no such file");
      result.files.insert(result.files.end(), matches.begin(), matches.end());
      continue;
    }
    if (auto file = FindEntry(path, EntryKind::kFile)) {
      result.files.push_back(*file);
    } else if (FindEntry(path, EntryKind::kDirectory)) {
      result.problems.push_back(word + ": not a file");
    } else {
      result.problems.push_back(word + ": no such file");
    }
  }
  return result;
}

std::optional<std::string> ResolveDirectory(std::string_view word) {
  std::string path = ToLinuxPath(word);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty()) return std::string();
  // These are returned without a lookup.
  if (path == "/" || path == "." || path == "..") return path;
  return FindEntry(path, EntryKind::kDirectory);
}

}  // namespace zolmar::drivers
