#include "shell/command_line.h"

namespace zolmar::shell {
namespace {

constexpr bool EndsTarget(char c) { return IsBlank(c) || c == '<' || c == '>' || c == '|'; }

// One command of the pipeline, from the "|" before it to the "|" after it (exclusive).
std::optional<Command> SplitCommand(std::string_view segment) {
  Command command;
  std::size_t pos = 0;
  while (pos < segment.size()) {
    char c = segment[pos];
    if (c != '<' && c != '>') {
      command.text += c;
      ++pos;
      continue;
    }
    bool append = c == '>' && pos + 1 < segment.size() && segment[pos + 1] == '>';
    pos += append ? 2 : 1;
    while (pos < segment.size() && IsBlank(segment[pos])) ++pos;
    std::size_t start = pos;
    while (pos < segment.size() && !EndsTarget(segment[pos])) ++pos;
    if (pos == start) return std::nullopt;  // "echo >" or "a > | b"
    std::string target(segment.substr(start, pos - start));
    if (c == '<') {
      command.input = std::move(target);
    } else {
      command.output = std::move(target);
      command.append = append;
    }
  }
  command.words = SplitWords(command.text);
  return command;
}

}  // namespace

std::vector<std::string> SplitWords(std::string_view text) {
  std::vector<std::string> words;
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    std::size_t start = pos;
    while (pos < text.size() && !IsBlank(text[pos])) ++pos;
    if (pos > start) words.emplace_back(text.substr(start, pos - start));
  }
  return words;
}

std::optional<std::vector<Command>> SplitCommandLine(std::string_view line) {
  std::vector<Command> commands;
  std::size_t start = 0;
  while (true) {
    std::size_t bar = line.find('|', start);
    auto command =
        SplitCommand(line.substr(start, bar == std::string_view::npos ? bar : bar - start));
    if (!command) return std::nullopt;
    commands.push_back(std::move(*command));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  if (commands.size() == 1) {
    const Command& only = commands.front();
    if (only.words.empty() && !only.input && !only.output) commands.clear();
    return commands;
  }
  for (const Command& command : commands) {
    if (command.words.empty()) return std::nullopt;  // "| b", "a || b", "a |"
  }
  return commands;
}

}  // namespace zolmar::shell
