// zolmar-shell's command lines: any bytes split into commands whose words hold no blank, tab or
// redirection character, whose targets are whole words, and which keep every character of the
// line that is not a separator.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "shell/command_line.h"

namespace {

bool HoldsSeparator(std::string_view word) {
  return word.find_first_of(" \t<>|") != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zolmar::shell;
  std::string_view line(reinterpret_cast<const char*>(data), size);
  auto commands = SplitCommandLine(line);
  if (!commands) {
    // Only a redirection or a pipe can make a line impossible to run.
    FUZZ_CHECK(line.find_first_of("<>|") != std::string_view::npos);
    return 0;
  }
  const auto bars = static_cast<std::size_t>(std::count(line.begin(), line.end(), '|'));
  FUZZ_CHECK(commands->empty() ? bars == 0 : commands->size() == bars + 1);

  std::size_t kept = 0;  // characters in words and targets
  for (const Command& command : *commands) {
    FUZZ_CHECK(command.text.find_first_of("<>|") == std::string::npos);
    FUZZ_CHECK(command.words == SplitWords(command.text));
    if (commands->size() > 1) FUZZ_CHECK(!command.words.empty());
    for (const std::string& word : command.words) {
      FUZZ_CHECK(!word.empty() && !HoldsSeparator(word));
      kept += word.size();
    }
    for (const auto* target : {&command.input, &command.output}) {
      if (!*target) continue;
      FUZZ_CHECK(!(*target)->empty() && !HoldsSeparator(**target));
      kept += (*target)->size();
    }
    if (command.append) FUZZ_CHECK(command.output.has_value());
  }
  // Nothing but separators is lost; a later redirection of the same kind replaces an earlier one.
  const auto plain = static_cast<std::size_t>(std::count_if(line.begin(), line.end(), [](char c) {
    return !IsBlank(c) && c != '<' && c != '>' && c != '|';
  }));
  const bool one_target_each =
      std::count(line.begin(), line.end(), '<') <= 1 && line.find('>') == line.rfind('>');
  FUZZ_CHECK(one_target_each ? kept == plain : kept <= plain);
  return 0;
}
