// Finding the file a program name runs, as the shells of Linux find it on PATH, with the DOS
// user's leniency about case.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zolmar {

// The program search path when the environment has no PATH.
inline constexpr std::string_view kDefaultPath = "/usr/local/bin:/usr/bin:/bin";

// The file a program word runs. A word with a separator ("/" or "\") is a path, from the current
// directory; any other word is looked up in the directories of path_variable (a PATH value):
// the exact name in each of them first, then each of them regardless of case. Empty PATH
// entries are skipped: the current directory is searched only when PATH names it.
std::optional<std::string> FindProgram(std::string_view word, std::string_view path_variable);

// FindProgram on this process's PATH (kDefaultPath when it has none).
std::optional<std::string> FindProgramOnPath(std::string_view word);

}  // namespace zolmar
