// zolmar-shell's command lines: any bytes give one command whose words hold no blank or tab,
// which keep every other character of the line in order, and which are the whole line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "shell/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zolmar::shell;
  std::string_view line(reinterpret_cast<const char*>(data), size);
  Command command = SplitCommandLine(line);
  FUZZ_CHECK(command.text == line);

  // The words, joined, are the line without its blanks and tabs: nothing else is taken out,
  // and no character ("<", ">", "|" included) splits or ends a word.
  std::string joined;
  for (const std::string& word : command.words) {
    FUZZ_CHECK(!word.empty());
    FUZZ_CHECK(std::none_of(word.begin(), word.end(), IsBlank));
    joined += word;
  }
  std::string plain;
  std::copy_if(line.begin(), line.end(), std::back_inserter(plain),
               [](char c) { return !IsBlank(c); });
  FUZZ_CHECK(joined == plain);

  // Words are parted by blanks: one more word than runs of blanks between words.
  std::size_t runs = 0;
  for (std::size_t i = 1; i < line.size(); ++i) {
    if (IsBlank(line[i]) && !IsBlank(line[i - 1])) ++runs;
  }
  const bool trailing = !line.empty() && IsBlank(line.back());
  const std::size_t expected = plain.empty() ? 0 : runs + (trailing ? 0 : 1);
  FUZZ_CHECK(command.words.size() == expected);
  return 0;
}
