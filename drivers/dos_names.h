// File and folder names as a DOS user types them for a transfer: "\" separates folders, a name
// finds its file regardless of case, and "*" and "?" in the last part pick files.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zolmar::drivers {

// The last part of a name, after its last "/" or "\\" (the whole name when it has neither).
std::string_view LastPart(std::string_view name);

// Whether name matches pattern, where "*" is any run of characters and "?" any one, letters in
// either case.
bool MatchesWildcard(std::string_view pattern, std::string_view name);

struct ResolvedFiles {
  std::vector<std::string> files;     // in the order typed; a wildcard's in name order
  std::vector<std::string> problems;  // "NAME: no such file" and the like
};

// The regular files that the words of a send name.
ResolvedFiles ResolveFiles(const std::vector<std::string>& words);

// The folder a receive goes to; "" stays the current folder. nullopt when there is none.
std::optional<std::string> ResolveDirectory(std::string_view word);

}  // namespace zolmar::drivers
