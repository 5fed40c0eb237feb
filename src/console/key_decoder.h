// Turns the bytes a terminal sends for key presses into the key texts of the PC keyboard: one
// byte for an ordinary key, or 00h and the PC scan code for an extended key. A pure class: bytes
// go in with Feed(), key texts come out of Next(), and the caller says when no more bytes came
// in time (Timeout()), so a lone Esc can be told from the start of a sequence.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "console/keyboard.h"
#include "console/terminal_geometry.h"

namespace zolmar {

// How long a lone Esc (or a sequence cut short) waits for further bytes.
inline constexpr std::chrono::milliseconds kEscapeTimeout{25};

// What an Esc joined to a following key (ESC and a character in one read) stands for.
enum class JoinedEscape {
  // Alt with the key: a terminal sends Esc at once and alone, so Esc and a key typed after it
  // come apart, while Alt+key comes as ESC and the key (xterm's metaSendsEscape, urxvt).
  kAlt,
  // Esc, then the key: a terminal multiplexer (screen, tmux) holds an Esc for its escape time
  // and sends it joined to a key typed within that time.
  kEscThenKey,
};

// How a terminal of the type (TERM) joins Esc to a following key.
JoinedEscape JoinedEscapeFor(std::string_view term);

// Answers of the terminal to the program's own requests, read among the keys and never typed.
struct TerminalReplies {
  // Where the terminal's cursor is (ESC [ row ; column R), answering ESC [ 6 n.
  std::optional<TerminalPosition> cursor_position;
  // The cursor shape the terminal reported (DECRQSS for DECSCUSR: ESC P 1 $ r N SP q ESC \).
  std::optional<int> cursor_shape;
  // A primary device attributes answer (ESC [ ? ... c) came: every answer to a request sent
  // before it has come too.
  bool device_attributes = false;
};

class KeyDecoder {
 public:
  // erase_character: the terminal's erase character (VERASE), taken as Backspace (08h).
  // joined_escape: what ESC joined to a following character stands for.
  explicit KeyDecoder(std::uint8_t erase_character = 0x7F,
                      JoinedEscape joined_escape = JoinedEscape::kAlt);

  void Feed(std::string_view bytes);

  // The next complete key text, in the order typed. Sequences that give no key text (unknown
  // escape sequences, characters the PC character set lacks) are consumed and dropped.
  std::optional<KeyText> Next();
  // A decoded key is waiting for Next().
  bool HasKey() const { return !keys_.empty(); }

  // Bytes are held that may still become a longer key (a lone Esc, a partial sequence, a partial
  // UTF-8 character): the caller waits up to kEscapeTimeout for more, then calls Timeout().
  bool Pending() const;

  // No more bytes came in time: a lone Esc becomes Esc; what else is held is decided as it stands.
  void Timeout();

  // A cursor position request (ESC [ 6 n) has been sent: the next ESC [ row ; column R is its
  // answer. Otherwise it is a key: xterm sends Shift+F3 as ESC [ 1 ; 2 R.
  void AwaitCursorReport() { ++awaited_cursor_reports_; }

  // The terminal's answers decoded since the last call.
  TerminalReplies TakeReplies();

  // Throws away every byte and key held (answers already decoded, and the answers still awaited,
  // are kept).
  void Clear();

 private:
  // Decodes the keys at the start of bytes into keys_ and returns how many bytes it used; it
  // stops before the start of a key that may still grow, unless no more bytes are to come.
  std::size_t Decode(std::string_view bytes, bool no_more_bytes);

  std::uint8_t erase_character_;
  JoinedEscape joined_escape_;
  TerminalReplies replies_;
  std::string held_;                // the start of a key that may still grow
  std::deque<KeyText> keys_;        // decoded, in the order typed
  bool skipping_sequence_ = false;  // the rest of an overlong sequence is being skipped
  int awaited_cursor_reports_ = 0;  // cursor position requests sent and not yet answered
};

}  // namespace zolmar
