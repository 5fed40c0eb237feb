// The terminal descriptions of the terminfo database: a compiled entry (the format of term(5),
// legacy and 32-bit numbers, with the extended capabilities such as Ss and Cs behind the standard
// ones) read into names and values, and where the database keeps the entry of a terminal type.
// Reading an entry is pure: bytes in, an entry out, whatever the bytes are.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zolmar {

// The capabilities of one entry, by their short names (am, colors, smcup, Ss). A cancelled
// capability is absent.
struct TerminfoEntry {
  std::vector<std::string> names;  // the entry's names: "xterm-256color", then its description
  std::map<std::string, bool, std::less<>> flags;
  std::map<std::string, std::int32_t, std::less<>> numbers;
  std::map<std::string, std::string, std::less<>> strings;

  bool Flag(std::string_view name) const { return flags.find(name) != flags.end(); }
  std::optional<std::int32_t> Number(std::string_view name) const;
  std::optional<std::string_view> String(std::string_view name) const;
};

// The entry that the bytes of a compiled terminfo file hold; nullopt when they are not one (a
// wrong magic number, sizes that run past the end). An extended section that does not hold
// together is left out, as the terminfo library leaves it.
std::optional<TerminfoEntry> ParseTerminfo(std::string_view bytes);

// Where the database is looked for, in order, as the terminfo library looks: TERMINFO, then
// ~/.terminfo, then each directory of TERMINFO_DIRS (an empty one there stands for the system's
// directories), then the system's directories. Unset variables are empty.
std::vector<std::string> TerminfoDirectories(std::string_view terminfo, std::string_view home,
                                             std::string_view terminfo_dirs);

// The files that may hold the entry of a terminal type in one directory: DIR/x/xterm, and
// DIR/78/xterm as some systems name them. None for a name that could leave the directory (empty,
// a '/', a leading '.').
std::vector<std::string> TerminfoCandidates(std::string_view directory, std::string_view term);

// The entry of the terminal type from the first directory that has it; nullopt when none has.
std::optional<TerminfoEntry> LoadTerminfo(std::string_view term,
                                          const std::vector<std::string>& directories);

}  // namespace zolmar
