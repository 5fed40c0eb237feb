// The bytes a terminal sends, in any chunks, with pauses (Timeout) anywhere. The first byte of
// the input picks the erase character, whether a multiplexer joined Esc to keys, how many cursor
// position reports are awaited, and seeds the chunking; the rest is what was typed.
//
// Every key text is one byte other than 00h, or 00h and a scan code the PC keyboard reports;
// nothing stays held after a pause; and without pauses, how the bytes were cut into reads makes
// no difference to the keys or to the cursor report taken.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_decoder.h"
#include "fuzz_check.h"

namespace {

// The extended keys a PC keyboard reports with a two-byte key text.
bool IsReportedScanCode(std::uint8_t scan) {
  return scan == 0x03 || scan == 0x0F || (scan >= 0x10 && scan <= 0x19) ||
         (scan >= 0x1E && scan <= 0x26) || (scan >= 0x2C && scan <= 0x32) ||
         (scan >= 0x3B && scan <= 0x44) || scan == 0x47 || scan == 0x48 || scan == 0x49 ||
         scan == 0x4B || scan == 0x4D || (scan >= 0x4F && scan <= 0x53) ||
         (scan >= 0x54 && scan <= 0x8C);
}

void CheckKeyText(const zolmar::KeyText& key) {
  if (key.size() == 1) {
    FUZZ_CHECK(key[0] != '\0');
  } else {
    FUZZ_CHECK(key.size() == 2);
    FUZZ_CHECK(key[0] == '\0');
    FUZZ_CHECK(IsReportedScanCode(static_cast<std::uint8_t>(key[1])));
  }
}

void Drain(zolmar::KeyDecoder& decoder, std::vector<zolmar::KeyText>& keys) {
  while (auto key = decoder.Next()) {
    CheckKeyText(*key);
    keys.push_back(*key);
  }
}

std::uint8_t EraseCharacter(std::uint8_t choice) {
  switch (choice % 4) {
    case 0:
      return 0x7F;
    case 1:
      return 0x08;
    case 2:
      return 0x00;  // none set
    default:
      return choice;  // anything a terminal might claim
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zolmar;
  if (size == 0) return 0;
  const std::uint8_t control = data[0];
  std::string_view typed(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::uint8_t erase = EraseCharacter(control);
  const JoinedEscape joined = (control & 0x40) ? JoinedEscape::kEscThenKey : JoinedEscape::kAlt;
  const int awaited_reports = (control & 0x80) ? 1 + control % 3 : 0;
  auto make_decoder = [&] {
    KeyDecoder decoder(erase, joined);
    for (int i = 0; i < awaited_reports; ++i) decoder.AwaitCursorReport();
    return decoder;
  };

  // All at once.
  KeyDecoder whole = make_decoder();
  whole.Feed(typed);
  std::vector<KeyText> whole_keys;
  Drain(whole, whole_keys);
  whole.Timeout();
  FUZZ_CHECK(!whole.Pending());
  Drain(whole, whole_keys);

  // In reads of 1 to 8 bytes, keys taken now and then: the same keys.
  fuzz::Choices choices(control);
  KeyDecoder chunked = make_decoder();
  std::vector<KeyText> chunked_keys;
  for (std::size_t pos = 0; pos < typed.size();) {
    std::size_t length = 1 + choices.Below(8);
    chunked.Feed(typed.substr(pos, length));
    pos += length;
    if (choices.Below(2) == 0) Drain(chunked, chunked_keys);
  }
  chunked.Timeout();
  Drain(chunked, chunked_keys);
  FUZZ_CHECK(chunked_keys == whole_keys);
  FUZZ_CHECK(chunked.TakeReplies().cursor_position == whole.TakeReplies().cursor_position);

  // With pauses between reads: any keys, but each well formed, and nothing held after a pause.
  KeyDecoder paused = make_decoder();
  std::vector<KeyText> paused_keys;
  for (std::size_t pos = 0; pos < typed.size();) {
    std::size_t length = 1 + choices.Below(6);
    paused.Feed(typed.substr(pos, length));
    pos += length;
    switch (choices.Below(4)) {
      case 0:
        paused.Timeout();
        FUZZ_CHECK(!paused.Pending());
        break;
      case 1:
        Drain(paused, paused_keys);
        break;
      case 2:
        if (choices.Below(16) == 0) {
          paused.Clear();
          FUZZ_CHECK(!paused.Pending() && !paused.Next());
        }
        break;
      default:
        break;
    }
  }
  paused.Timeout();
  FUZZ_CHECK(!paused.Pending());
  Drain(paused, paused_keys);
  return 0;
}
