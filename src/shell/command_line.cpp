/*
 * Splits a line at blanks and tabs, keeping the untouched text beside the words.
 */
#include "shell/command_line.h"

namespace zolmar::shell {

std::vector<std::string> SplitWords(std::string_view text) {
  std::vector<std::string> words;
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    std::size_t start = pos;
    while (pos < text.size() && !IsBlank(text[pos])) ++pos;
    // Trailing blanks leave pos equal to start, so no empty word is added.
    if (pos > start) words.emplace_back(text.substr(start, pos - start));
  }
  return words;
}

Command SplitCommandLine(std::string_view line) {
  return Command{std::string(line), SplitWords(line)};
}

}  // namespace zolmar::shell
