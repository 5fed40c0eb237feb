// Compiled terminfo entries as the terminal's profile reads them: any bytes, as a file in a
// terminfo directory may hold. No entry, or an entry whose names and values are whole strings
// and numbers that were not absent; the standard capabilities come out the same with whatever
// follows the entry; and the profile made of it is one of the two kinds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/terminal_profile.h"
#include "console/terminfo.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zolmar;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::optional<TerminfoEntry> entry = ParseTerminfo(bytes);
  if (!entry) return 0;
  for (const std::string& name : entry->names) {
    FUZZ_CHECK(name.find('|') == std::string::npos && name.find('\0') == std::string::npos);
  }
  for (const auto& [name, value] : entry->numbers) {
    FUZZ_CHECK(!name.empty() && value >= 0);
  }
  for (const auto& [name, value] : entry->strings) {
    FUZZ_CHECK(!name.empty() && name.find('\0') == std::string::npos);
    FUZZ_CHECK(value.find('\0') == std::string::npos);
  }
  for (const auto& [name, set] : entry->flags) FUZZ_CHECK(!name.empty() && set);

  // Bytes behind the entry may only add an extended section where none was read.
  std::optional<TerminfoEntry> longer = ParseTerminfo(std::string(bytes) + std::string(16, '\x01'));
  FUZZ_CHECK(longer);
  FUZZ_CHECK(longer->names == entry->names);
  for (const auto& [name, value] : entry->strings) {
    FUZZ_CHECK(longer->String(name) == std::optional<std::string_view>(value));
  }

  for (std::string_view colour_term : {"", "truecolor"}) {
    TerminalProfile profile = TerminalProfileFor({"fuzz", colour_term, false, false}, &*entry);
    // The serial login's kind moves absolutely and takes none of xterm's sequences.
    if (profile.absolute_moves) {
      FUZZ_CHECK(profile.palette == Palette::kEight);
      FUZZ_CHECK(!profile.cursor_shapes && !profile.cursor_colour && !profile.alternate_screen &&
                 !profile.meta_sends_escape && !profile.background_erase);
    } else {
      FUZZ_CHECK(profile.palette != Palette::kEight);
    }
  }
  return 0;
}
