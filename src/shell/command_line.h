// A command line as the DOS interpreter reads it: commands joined by "|", each with its words
// and its "<", ">" or ">>" redirections. Words part at blanks and tabs only; there is no
// quoting and no escaping, and every other character ("\", ";", "&", "$", "*", quotes...) is a
// plain part of a word, so a typed file name can never become another command.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zolmar::shell {

struct Command {
  // The command's text as typed, with its redirections taken out ("echo hi>out" gives
  // "echo hi"); echo prints from it, blanks and all.
  std::string text;
  std::vector<std::string> words;
  // Redirection targets as typed; the last "<" and the last ">" or ">>" win.
  std::optional<std::string> input;
  std::optional<std::string> output;
  bool append = false;  // the output came from ">>"

  friend bool operator==(const Command&, const Command&) = default;
};

// The commands of a pipeline, left to right; none for a line of blanks. nullopt when the line
// cannot be run: a redirection without a target, or an empty command beside a "|".
std::optional<std::vector<Command>> SplitCommandLine(std::string_view line);

// True for the characters that part words.
constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The words of a text, parted at blanks and tabs.
std::vector<std::string> SplitWords(std::string_view text);

}  // namespace zolmar::shell
