// Turns the bytes a terminal sends for key presses into the key texts of the PC keyboard: one
// byte for an ordinary key, or 00h and the PC scan code for an extended key. A pure class: bytes
// go in with Feed(), key texts come out of Next(), and the caller says when no more bytes came
// in time (Timeout()), so a lone Esc can be told from the start of a sequence.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/keyboard.h"

namespace zolmar {

// How long a lone Esc (or a sequence cut short) waits for further bytes.
inline constexpr std::chrono::milliseconds kEscapeTimeout{25};

class KeyDecoder {
 public:
  // erase_character: the terminal's erase character (VERASE), taken as Backspace (08h).
  explicit KeyDecoder(std::uint8_t erase_character = 0x7F);

  void Feed(std::string_view bytes);

  // The next complete key text, in the order typed. Sequences that give no key text (unknown
  // escape sequences, characters the PC character set lacks) are consumed and dropped.
  std::optional<KeyText> Next();

  // Bytes are held that may still become a longer key (a lone Esc, a partial sequence, a partial
  // UTF-8 character): the caller waits up to kEscapeTimeout for more, then calls Timeout().
  bool Pending() const;

  // No more bytes came in time: a lone Esc becomes Esc; what else is held is decided as it stands.
  void Timeout();

  // Throws away every byte and key held.
  void Clear();

 private:
  // Decodes the keys at the start of bytes into keys_ and returns how many bytes it used; it
  // stops before the start of a key that may still grow, unless no more bytes are to come.
  std::size_t Decode(std::string_view bytes, bool no_more_bytes);

  std::uint8_t erase_character_;
  std::string held_;  // the start of a key that may still grow
  std::string keys_;  // decoded key texts back to back, read from keys_start_
  std::size_t keys_start_ = 0;
  bool skipping_sequence_ = false;  // the rest of an overlong sequence is being skipped
};

}  // namespace zolmar
