// Screen sources as zolmar-bsv reads them: any text gives a screen or an InputError naming a line
// of the file (or 0 for the file as a whole), nothing else.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bsv/cells.h"
#include "bsv/screen_source.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zolmar::bsv;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    ReadScreenSource(text);
  } catch (const InputError& error) {
    const auto lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    FUZZ_CHECK(error.line() >= 0 && error.line() <= lines);
    FUZZ_CHECK(error.what()[0] != '\0');
  }
  return 0;
}
