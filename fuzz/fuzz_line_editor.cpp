// Line input fed with any keys. The first byte of the input picks the keyboard (terminal or
// redirected) and the prompt; the rest is the keys:
//   terminal:   a byte other than 00h is a one-character key, 00h XX the extended key with scan
//               code XX, and 00h 00h a poll that finds no key waiting;
//   redirected: every byte is a key, and the end of the input ends the input.
// Lines are read one after another on the same screen until the keys run out. Every answer is
// at most 255 bytes; the only ways out are an answer, Break, and (redirected) "Input past end of
// file"; the cursor stays on the screen and is hidden once input ends. The same keys fed to a
// bare EditLine keep its position inside the line and the line within 255 characters.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/keyboard.h"
#include "console/line_editor.h"
#include "console/prompted_line.h"
#include "console/screen.h"
#include "fuzz_check.h"
#include "system/failure.h"

namespace {

using zolmar::KeyText;

// The keys of a terminal keyboard have run out: the fuzz input is over.
struct ScriptEnded {};

class FuzzKeyboard : public zolmar::Keyboard {
 public:
  FuzzKeyboard(std::string_view keys, bool redirected) : keys_(keys), redirected_(redirected) {}

  zolmar::KeyPoll PollKey() override {
    using zolmar::KeyPoll;
    if (pos_ >= keys_.size()) return redirected_ ? KeyPoll::Ended() : KeyPoll::None();
    char first = keys_[pos_++];
    if (redirected_ || first != '\0') return KeyPoll::Key(KeyText(1, first));
    if (pos_ >= keys_.size() || keys_[pos_] == '\0') {
      ++pos_;
      return KeyPoll::None();  // nothing waiting this time
    }
    return KeyPoll::Key(KeyText{'\0', keys_[pos_++]});
  }

  void WaitForInput() override {
    if (pos_ >= keys_.size() && !redirected_) throw ScriptEnded();
  }

  void DiscardTypeAhead() override { pos_ = keys_.size(); }

 private:
  std::string_view keys_;
  std::size_t pos_ = 0;
  bool redirected_;
};

constexpr std::string_view kPrompts[] = {
    "Filename",
    "Filename(s)",
    "What is the pathname for the files you wish to upload?",
    // A prompt that fills more than a row on its own.
    "A prompt long enough to run past the right edge of the screen and go on at the start of "
    "the next row",
};

void CheckCursorOnScreen(const zolmar::Screen& screen) {
  FUZZ_CHECK(screen.cursor_row() >= 1 && screen.cursor_row() <= zolmar::kScreenRows);
  FUZZ_CHECK(screen.cursor_column() >= 1 && screen.cursor_column() <= zolmar::kScreenColumns);
}

void FeedBareLine(std::string_view keys, bool redirected) {
  FuzzKeyboard keyboard(keys, redirected);
  zolmar::EditLine line;
  try {
    for (;;) {
      zolmar::KeyPoll polled = keyboard.PollKey();
      if (polled.ended()) return;
      if (!polled.has_key()) {
        keyboard.WaitForInput();
        continue;
      }
      zolmar::FeedKey(line, polled.key);
      FUZZ_CHECK(line.buffer.size() <= zolmar::kMaxLineLength);
      FUZZ_CHECK(line.position <= line.buffer.size());
    }
  } catch (const ScriptEnded&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zolmar;
  if (size == 0) return 0;
  const bool redirected = (data[0] & 1) != 0;
  const std::string_view prompt = kPrompts[(data[0] >> 1) % std::size(kPrompts)];
  std::string_view keys(reinterpret_cast<const char*>(data + 1), size - 1);

  FeedBareLine(keys, redirected);

  Screen screen;
  FuzzKeyboard keyboard(keys, redirected);
  try {
    for (;;) {
      Text answer = ReadPromptedLine(screen, keyboard, prompt);
      FUZZ_CHECK(answer.size() <= kMaxLineLength);
      FUZZ_CHECK(screen.cursor_shape() == CursorShape::kHidden);
      FUZZ_CHECK(screen.cursor_row() >= 1 && screen.cursor_row() <= kWindowBottom);
      FUZZ_CHECK(screen.cursor_column() == 1);
    }
  } catch (const ScriptEnded&) {
    FUZZ_CHECK(!redirected);
  } catch (const Break&) {
  } catch (const Failure& failure) {
    FUZZ_CHECK(redirected && failure.number() == kInputPastEndOfFile);
  }
  FUZZ_CHECK(screen.cursor_shape() == CursorShape::kHidden);
  CheckCursorOnScreen(screen);
  return 0;
}
