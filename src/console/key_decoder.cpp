#include "console/key_decoder.h"

#include <array>

#include "console/key_table.h"
#include "system/cp437.h"

// How the bytes are read:
//
// - ESC [ starts a control sequence: parameter bytes 30h-3Fh, intermediate bytes 20h-2Fh, and a
//   final byte 40h-7Eh end it. The Linux console's ESC [ [ A-E and rxvt's ESC [ 2 $ (a number
//   and '$') are complete too. ESC O starts the SS3 form: parameter bytes and a final byte.
// - A sequence not in the key table is consumed whole and gives no key text. A byte that cannot
//   belong to a sequence (a control code, a byte from 80h) ends it early: what came before is
//   dropped and the byte is read on its own, so a cut-off sequence cannot swallow the keys
//   behind it.
// - ESC O C and ESC O D without a modifier are Ctrl+Right and Ctrl+Left: cursor keys are in
//   normal mode, where only PuTTY sends them, for its Ctrl+arrows.
// - ESC O and a keypad key's final byte (p-y, j-o, X, M) is that key in application keypad
//   mode: its digit or sign, and Enter (ESC O M) as 0Dh.
// - ESC and any other character is Alt with that character: Alt with a letter (either case),
//   a digit, minus or equals is its PC key; the PC keyboard service discards every other Alt
//   combination (Alt+Backspace, Alt+Enter, Alt+','), so they give no key text. ESC ESC is Esc,
//   and the second ESC starts afresh.
// - From a terminal multiplexer the same joined ESC is Esc, and the character is read on its
//   own (JoinedEscape::kEscThenKey), as are ESC [, ESC O and ESC P when nothing follows them.
// - ESC P starts the terminal's answer to a status request (DCS Ps $ r text ESC \), and
//   ESC [ ? ... c its device attributes: both are taken as replies, never as keys. ESC P with
//   anything that cannot start such an answer is Alt+P (or Esc and P).
// - ESC [ row ; column R is the answer to a cursor position request while one is awaited, and
//   a key otherwise: the two share one form (ESC [ 1 ; 2 R is also Shift+F3).
// - When no more bytes come: a lone ESC is Esc, ESC O and ESC P are Alt+O and Alt+P, ESC [
//   (Alt+'[') and every sequence cut short give no key text, and a partial UTF-8 character is
//   dropped.
// - A sequence that runs past kMaxSequence bytes is garbage: it is dropped, and its remaining
//   parameter and intermediate bytes up to the final byte are skipped without being held.

namespace zolmar {
namespace {

constexpr char kEscape = 0x1b;
constexpr char kBackspace = 0x08;
constexpr std::size_t kMaxSequence = 32;

// What the bytes at the start of the input make.
enum class Reply : std::uint8_t { kNone, kCursorShape, kDeviceAttributes, kCursorPosition };

struct Step {
  std::size_t length = 0;  // bytes used; 0: they may still grow into a longer key
  std::array<char, 2> text{};
  std::size_t text_length = 0;  // 0: no key text
  bool skip_rest = false;       // an overlong sequence: skip the rest of it
  Reply reply = Reply::kNone;   // the bytes were an answer of the terminal
  std::array<int, 2> reply_values{};
};

constexpr Step NeedMore() { return Step{}; }
constexpr Step Drop(std::size_t length) { return Step{length, {}, 0, false}; }
constexpr Step Ordinary(std::size_t length, char character) {
  return Step{length, {character, 0}, 1, false};
}
constexpr Step Extended(std::size_t length, std::uint8_t scan_code) {
  if (scan_code == 0) return Drop(length);
  return Step{length, {'\0', static_cast<char>(scan_code)}, 2, false};
}
constexpr Step SkipRest(std::size_t length) { return Step{length, {}, 0, true}; }
constexpr Step Answer(std::size_t length, Reply reply, int value = 0, int second_value = 0) {
  return Step{length, {}, 0, false, reply, {value, second_value}};
}

constexpr std::uint8_t Byte(char c) { return static_cast<std::uint8_t>(c); }
constexpr bool IsParameter(char c) { return Byte(c) >= 0x30 && Byte(c) <= 0x3F; }
constexpr bool IsIntermediate(char c) { return Byte(c) >= 0x20 && Byte(c) <= 0x2F; }
constexpr bool IsFinal(char c) { return Byte(c) >= 0x40 && Byte(c) <= 0x7E; }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The numeric parameters of a key sequence: at most two, each up to 9999; -1 where left empty.
struct Parameters {
  bool valid = true;
  int count = 0;
  std::array<int, 2> values{-1, -1};
};

Parameters ParseParameters(std::string_view text) {
  Parameters parameters;
  if (text.empty()) return parameters;
  parameters.count = 1;
  for (char c : text) {
    int& value = parameters.values[static_cast<std::size_t>(parameters.count - 1)];
    if (c == ';') {
      if (parameters.count == 2) return Parameters{false};
      ++parameters.count;
    } else if (IsDigit(c)) {
      value = (value < 0 ? 0 : value * 10) + (c - '0');
      if (value > 9999) return Parameters{false};
    } else {
      return Parameters{false};  // private markers ('?', '<', ...) and sub-parameters (':')
    }
  }
  return parameters;
}

// xterm's modifier parameter: one more than the modifier bits; higher bits (Super, Hyper, the
// lock keys) do not exist on the PC.
std::uint8_t ModifierBits(int parameter) {
  if (parameter < 1) return 0;
  return static_cast<std::uint8_t>((parameter - 1) & (kShift | kAlt | kCtrl | kMeta));
}

// A sequence in its plain form: ESC, the introducer, the number (if any), the final byte.
class PlainForm {
 public:
  PlainForm(char introducer, int number, char final_byte) {
    Add(kEscape);
    Add(introducer);
    if (number >= 0) {
      std::array<char, 4> digits{};
      std::size_t count = 0;
      do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
      } while (number > 0 && count < digits.size());
      while (count > 0) Add(digits[--count]);
    }
    Add(final_byte);
  }
  std::string_view View() const { return {bytes_.data(), length_}; }

 private:
  void Add(char c) { bytes_[length_++] = c; }
  std::array<char, 8> bytes_{};
  std::size_t length_ = 0;
};

Step LookUp(std::string_view plain, std::uint8_t modifiers, std::size_t length) {
  for (const KeySequence& entry : kKeySequences) {
    if (entry.bytes == plain) {
      return Extended(length, PcScanCode(entry.key, entry.modifiers | modifiers));
    }
  }
  return Drop(length);
}

// rxvt ends a numbered key with '~' alone, '$' with Shift, '^' with Ctrl, '@' with both.
std::uint8_t SuffixModifiers(char final_byte) {
  switch (final_byte) {
    case '$':
      return kShift;
    case '^':
      return kCtrl;
    case '@':
      return kCtrl | kShift;
    default:
      return 0;
  }
}

Step InterpretControlSequence(std::string_view parameter_text, bool has_intermediates,
                              char final_byte, std::size_t length, bool cursor_report_awaited) {
  // The terminal's device attributes: ESC [ ? 6 4 ; 1 c.
  if (!has_intermediates && final_byte == 'c' && parameter_text.substr(0, 1) == "?") {
    return Answer(length, Reply::kDeviceAttributes);
  }
  Parameters parameters = ParseParameters(parameter_text);
  if (has_intermediates || !parameters.valid) return Drop(length);
  if (cursor_report_awaited && final_byte == 'R' && parameters.count == 2 &&
      parameters.values[0] >= 0 && parameters.values[1] >= 0) {
    return Answer(length, Reply::kCursorPosition, parameters.values[0], parameters.values[1]);
  }
  if (final_byte == '~' || final_byte == '$' || final_byte == '^' || final_byte == '@') {
    // ESC [ number ~, with xterm's modifier as a second parameter: ESC [ 15 ; 2 ~.
    if (parameters.values[0] < 0) return Drop(length);
    std::uint8_t modifiers = SuffixModifiers(final_byte) | ModifierBits(parameters.values[1]);
    return LookUp(PlainForm('[', parameters.values[0], '~').View(), modifiers, length);
  }
  // ESC [ letter, with xterm's modifier behind a first parameter of 1: ESC [ 1 ; 5 D.
  if (parameters.values[0] > 1) return Drop(length);
  return LookUp(PlainForm('[', -1, final_byte).View(), ModifierBits(parameters.values[1]), length);
}

// The character of a keypad key in application keypad mode (ESC O and the final byte), or 0.
constexpr char KeypadCharacter(char final_byte) {
  if (final_byte >= 'p' && final_byte <= 'y') return static_cast<char>('0' + final_byte - 'p');
  switch (final_byte) {
    case 'M':
      return '\r';  // keypad Enter
    case 'X':
      return '=';
    case 'j':
      return '*';
    case 'k':
      return '+';
    case 'l':
      return ',';
    case 'm':
      return '-';
    case 'n':
      return '.';
    case 'o':
      return '/';
    default:
      return 0;
  }
}

// ESC O letter; modified as ESC O 1 ; 2 P or, by older terminals, ESC O 2 P.
Step InterpretSs3(std::string_view parameter_text, char final_byte, std::size_t length) {
  Parameters parameters = ParseParameters(parameter_text);
  if (!parameters.valid) return Drop(length);
  int modifier = -1;
  if (parameters.count == 1) {
    modifier = parameters.values[0];
  } else if (parameters.count == 2) {
    if (parameters.values[0] > 1) return Drop(length);
    modifier = parameters.values[1];
  }
  if (char keypad = KeypadCharacter(final_byte)) {
    // Shift and Ctrl leave a keypad key as it is; Alt with it is discarded, as Alt+Enter is.
    if (ModifierBits(modifier) & (kAlt | kMeta)) return Drop(length);
    return Ordinary(length, keypad);
  }
  // With a modifier of its own, ESC O C and ESC O D are the arrows with it, not PuTTY's Ctrl.
  char introducer =
      ModifierBits(modifier) != 0 && (final_byte == 'C' || final_byte == 'D') ? '[' : 'O';
  return LookUp(PlainForm(introducer, -1, final_byte).View(), ModifierBits(modifier), length);
}

// bytes start with ESC [.
Step DecodeControlSequence(std::string_view bytes, bool no_more_bytes, bool cursor_report_awaited) {
  if (bytes.size() < 3) return no_more_bytes ? Drop(bytes.size()) : NeedMore();
  if (bytes[2] == '[') {  // the Linux console's F1-F5: ESC [ [ A to ESC [ [ E
    if (bytes.size() < 4) return no_more_bytes ? Drop(bytes.size()) : NeedMore();
    if (!IsFinal(bytes[3])) return Drop(3);
    return LookUp(bytes.substr(0, 4), 0, 4);
  }
  std::size_t parameters_end = 0;  // where the intermediate bytes begin, once they do
  for (std::size_t i = 2; i < bytes.size(); ++i) {
    if (i >= kMaxSequence) return SkipRest(i);
    char c = bytes[i];
    if (IsParameter(c)) continue;
    std::string_view parameter_text = bytes.substr(2, (parameters_end ? parameters_end : i) - 2);
    bool rxvt_shifted = c == '$' && parameters_end == 0 && !parameter_text.empty() &&
                        parameter_text.find_first_not_of("0123456789") == std::string_view::npos;
    if (IsFinal(c) || rxvt_shifted) {
      return InterpretControlSequence(parameter_text, parameters_end != 0, c, i + 1,
                                      cursor_report_awaited);
    }
    if (IsIntermediate(c)) {
      if (parameters_end == 0) parameters_end = i;
      continue;
    }
    return Drop(i);
  }
  return no_more_bytes ? Drop(bytes.size()) : NeedMore();
}

// ESC joined to the character, as Alt with it or as Esc alone (the character is read next).
Step AltWith(char character, std::size_t length, JoinedEscape joined_escape) {
  if (joined_escape == JoinedEscape::kEscThenKey) return Ordinary(1, kEscape);
  return Extended(length, AltScanCode(character));
}

// bytes start with ESC O.
Step DecodeSs3(std::string_view bytes, bool no_more_bytes, JoinedEscape joined_escape) {
  if (bytes.size() < 3) return no_more_bytes ? AltWith('O', 2, joined_escape) : NeedMore();
  if (!IsParameter(bytes[2]) && !IsFinal(bytes[2])) return AltWith('O', 2, joined_escape);
  for (std::size_t i = 2; i < bytes.size(); ++i) {
    if (i >= kMaxSequence) return SkipRest(i);
    char c = bytes[i];
    if (IsParameter(c)) continue;
    if (IsFinal(c)) return InterpretSs3(bytes.substr(2, i - 2), c, i + 1);
    return Drop(i);
  }
  return no_more_bytes ? Drop(bytes.size()) : NeedMore();
}

// bytes start with a byte from 80h: a UTF-8 character, taken as its PC character.
Step DecodeCharacter(std::string_view bytes, bool no_more_bytes) {
  std::uint8_t lead = Byte(bytes[0]);
  std::size_t size = lead >= 0xC2 && lead <= 0xDF   ? 2
                     : lead >= 0xE0 && lead <= 0xEF ? 3
                     : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                    : 0;
  if (size == 0) return Drop(1);
  for (std::size_t i = 1; i < size && i < bytes.size(); ++i) {
    if ((Byte(bytes[i]) & 0xC0) != 0x80) return Drop(1);
  }
  if (bytes.size() < size) return no_more_bytes ? Drop(bytes.size()) : NeedMore();
  std::size_t pos = 0;
  std::optional<char32_t> code_point = DecodeUtf8(bytes.substr(0, size), pos);
  if (!code_point) return Drop(1);  // overlong forms and surrogates
  std::optional<std::uint8_t> pc_character = UnicodeToCp437(*code_point);
  if (!pc_character) return Drop(size);
  return Ordinary(size, static_cast<char>(*pc_character));
}

// The cursor shape in the text of a status answer ("2 q"), or -1.
int CursorShapeIn(std::string_view text) {
  if (text.size() < 3 || text.size() > 4 || text.substr(text.size() - 2) != " q") return -1;
  int shape = 0;
  for (char c : text.substr(0, text.size() - 2)) {
    if (!IsDigit(c)) return -1;
    shape = shape * 10 + (c - '0');
  }
  return shape;
}

// bytes start with ESC P: the terminal's answer to a status request, DCS Ps $ r text ST, checked
// byte by byte as it comes; whatever cannot start such an answer is a key.
Step DecodeStatusAnswer(std::string_view bytes, bool no_more_bytes, JoinedEscape joined_escape) {
  const Step key = AltWith('P', 2, joined_escape);
  std::size_t i = 2;
  while (i < bytes.size() && IsDigit(bytes[i]) && i < 4) ++i;
  if (i == bytes.size()) return no_more_bytes ? key : NeedMore();
  if (bytes[i] != '$') return key;
  if (++i == bytes.size()) return no_more_bytes ? Drop(i) : NeedMore();
  if (bytes[i] != 'r') return key;
  std::size_t text_start = ++i;
  for (; i < bytes.size(); ++i) {
    if (i >= kMaxSequence) return Drop(i);
    char c = bytes[i];
    if (c == kEscape) {
      if (i + 1 == bytes.size()) break;
      if (bytes[i + 1] != '\\') return Drop(i);
      int shape = CursorShapeIn(bytes.substr(text_start, i - text_start));
      return shape < 0 ? Drop(i + 2) : Answer(i + 2, Reply::kCursorShape, shape);
    }
    if (Byte(c) < 0x20 || Byte(c) > 0x7E) return Drop(i);
  }
  return no_more_bytes ? Drop(bytes.size()) : NeedMore();
}

// bytes start with ESC.
Step DecodeEscape(std::string_view bytes, bool no_more_bytes, JoinedEscape joined_escape,
                  bool cursor_report_awaited) {
  if (bytes.size() < 2) return no_more_bytes ? Ordinary(1, kEscape) : NeedMore();
  char next = bytes[1];
  if (next == kEscape) return Ordinary(1, kEscape);
  if (next == '[') {
    if (bytes.size() == 2 && no_more_bytes && joined_escape == JoinedEscape::kEscThenKey) {
      return Ordinary(1, kEscape);
    }
    return DecodeControlSequence(bytes, no_more_bytes, cursor_report_awaited);
  }
  if (next == 'O') return DecodeSs3(bytes, no_more_bytes, joined_escape);
  if (next == 'P') return DecodeStatusAnswer(bytes, no_more_bytes, joined_escape);
  if (Byte(next) >= 0x80) {  // Alt with a non-ASCII character: no PC key
    if (joined_escape == JoinedEscape::kEscThenKey) return Ordinary(1, kEscape);
    Step character = DecodeCharacter(bytes.substr(1), no_more_bytes);
    return character.length == 0 ? NeedMore() : Drop(1 + character.length);
  }
  return AltWith(next, 2, joined_escape);
}

Step DecodeKey(std::string_view bytes, char erase_character, bool no_more_bytes,
               JoinedEscape joined_escape, bool cursor_report_awaited) {
  char first = bytes[0];
  if (first == kEscape) {
    return DecodeEscape(bytes, no_more_bytes, joined_escape, cursor_report_awaited);
  }
  if (Byte(first) >= 0x80) return DecodeCharacter(bytes, no_more_bytes);
  if (first == '\0') return Extended(1, kCtrl2ScanCode);
  if (first == erase_character) return Ordinary(1, kBackspace);
  return Ordinary(1, first);
}

// Only a control code can be the erase character here: a printable erase character would make
// its key impossible to type, and ESC starts sequences. Without one (NUL: none is set), 7Fh,
// what Backspace sends on most terminals, stands in.
std::uint8_t UsableEraseCharacter(std::uint8_t erase_character) {
  bool control = erase_character < 0x20 || erase_character == 0x7F;
  if (!control || erase_character == 0x00 || erase_character == Byte(kEscape)) return 0x7F;
  return erase_character;
}

}  // namespace

JoinedEscape JoinedEscapeFor(std::string_view term) {
  // In screen and tmux an Esc typed just before another key arrives joined to it, and Alt keys
  // do nothing in this program while Esc is a key on every screen: the Esc is kept. Elsewhere
  // (xterm, urxvt, the Linux console) a terminal writes each key as it is pressed, so Esc and a
  // following key come apart by far more than the escape timeout, and ESC joined to a key is
  // what the terminal sends for Alt with it.
  for (std::string_view multiplexer : {"screen", "tmux"}) {
    if (term.substr(0, multiplexer.size()) == multiplexer) return JoinedEscape::kEscThenKey;
  }
  return JoinedEscape::kAlt;
}

KeyDecoder::KeyDecoder(std::uint8_t erase_character, JoinedEscape joined_escape)
    : erase_character_(UsableEraseCharacter(erase_character)), joined_escape_(joined_escape) {}

void KeyDecoder::Feed(std::string_view bytes) {
  if (held_.empty()) {
    held_.assign(bytes.substr(Decode(bytes, false)));
  } else {
    held_.append(bytes);
    held_.erase(0, Decode(held_, false));
  }
}

std::size_t KeyDecoder::Decode(std::string_view bytes, bool no_more_bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (skipping_sequence_) {
      char c = bytes[pos];
      if (IsParameter(c) || IsIntermediate(c)) {
        ++pos;
        continue;
      }
      skipping_sequence_ = false;
      if (IsFinal(c)) ++pos;
      continue;
    }
    Step step = DecodeKey(bytes.substr(pos), static_cast<char>(erase_character_), no_more_bytes,
                          joined_escape_, awaited_cursor_reports_ > 0);
    if (step.length == 0) break;
    if (step.reply == Reply::kCursorShape) replies_.cursor_shape = step.reply_values[0];
    if (step.reply == Reply::kCursorPosition) {
      replies_.cursor_position = TerminalPosition{step.reply_values[0], step.reply_values[1]};
      --awaited_cursor_reports_;
    }
    if (step.reply == Reply::kDeviceAttributes) replies_.device_attributes = true;
    if (step.text_length > 0) keys_.emplace_back(step.text.data(), step.text_length);
    skipping_sequence_ = step.skip_rest;
    pos += step.length;
  }
  return pos;
}

std::optional<KeyText> KeyDecoder::Next() {
  if (keys_.empty()) return std::nullopt;
  KeyText key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

bool KeyDecoder::Pending() const { return !held_.empty() || skipping_sequence_; }

void KeyDecoder::Timeout() {
  Decode(held_, true);
  held_.clear();
  skipping_sequence_ = false;
}

TerminalReplies KeyDecoder::TakeReplies() {
  TerminalReplies replies = replies_;
  replies_ = TerminalReplies{};
  return replies;
}

void KeyDecoder::Clear() {
  held_.clear();
  keys_.clear();
  skipping_sequence_ = false;
}

}  // namespace zolmar
