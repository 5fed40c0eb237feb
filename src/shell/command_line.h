// A command line as the interpreter reads it: one command, its words parted at blanks and tabs.
// There is no quoting, no escaping, no redirection and no pipe: "<", ">", "|", "\", ";", "&",
// "$", "*", quotes and every other character are plain parts of a word, so a typed file name
// can only ever become arguments of the one program the line names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zolmar::shell {

struct Command {
  // The line as typed; echo prints from it, blanks and all.
  std::string text;
  // Its words; none for a line of blanks.
  std::vector<std::string> words;

  friend bool operator==(const Command&, const Command&) = default;
};

// The command of a line.
Command SplitCommandLine(std::string_view line);

// True for the characters that part words.
constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The words of a text, parted at blanks and tabs.
std::vector<std::string> SplitWords(std::string_view text);

}  // namespace zolmar::shell
