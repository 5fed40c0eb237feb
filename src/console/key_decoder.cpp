#include "console/key_decoder.h"

namespace zolmar {

// Placeholder: every byte is a key of its own.
KeyDecoder::KeyDecoder(std::uint8_t erase_character) : erase_character_(erase_character) {}

void KeyDecoder::Feed(std::string_view bytes) { bytes_ += bytes; }

std::optional<KeyText> KeyDecoder::Next() {
  if (bytes_.empty()) return std::nullopt;
  KeyText key(1, bytes_.front());
  bytes_.erase(0, 1);
  return key;
}

bool KeyDecoder::Pending() const { return false; }
void KeyDecoder::Timeout() { timed_out_ = true; }
void KeyDecoder::Clear() { bytes_.clear(); }

}  // namespace zolmar
