// The one wait for a key: while nothing has come the screen is presented, then the keyboard
// waits; the end of input comes back as a value.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "console/keyboard.h"
#include "console/screen.h"
#include "fakes/fakes.h"

namespace zolmar {
namespace {

using testing::EventLog;
using testing::ScriptedKeyboard;

// Adds "flush" to the shared log for each Flush, so the test can see that the screen is presented
// before every wait.
class LoggingScreen : public Screen {
 public:
  explicit LoggingScreen(EventLog& log) : log_(log) {}
  void Flush() override { log_.push_back("flush"); }

 private:
  EventLog& log_;
};

// Logs "poll" and "wait" before passing each call to the scripted keyboard; sharing one log with
// the screen keeps the order of all three events.
class LoggingKeyboard : public ScriptedKeyboard {
 public:
  LoggingKeyboard(EventLog& log, std::vector<KeyText> keys, bool redirected)
      : ScriptedKeyboard(std::move(keys), redirected), log_(log) {}
  KeyPoll PollKey() override {
    log_.push_back("poll");
    return ScriptedKeyboard::PollKey();
  }
  void WaitForInput() override {
    log_.push_back("wait");
    ScriptedKeyboard::WaitForInput();
  }

 private:
  EventLog& log_;
};

TEST(WaitForKey, FlushesThenWaitsWhileNothingCame) {
  struct Case {
    const char* name;
    std::vector<KeyText> keys;
    bool redirected;
    KeyResult result;
    KeyText key;
    EventLog log;
  };
  // The length is given because the first byte is zero, and a C string would end there and leave
  // an empty key, which the script treats as a poll that found nothing.
  const KeyText kUp("\0\x48", 2);
  // In the second case each of the two empty polls brings a flush and a wait, and the third poll
  // returns the key with nothing after it; an ended input stops after its poll with no wait.
  const Case kCases[] = {
      {"a key waiting", {"x"}, false, KeyResult::kKey, "x", {"poll"}},
      {"a key after two empty polls",
       {"", "", kUp},
       false,
       KeyResult::kKey,
       kUp,
       {"poll", "flush", "wait", "poll", "flush", "wait", "poll"}},
      {"redirected input at its end", {}, true, KeyResult::kEnded, "", {"poll"}},
      {"input ends after an empty poll",
       {""},
       true,
       KeyResult::kEnded,
       "",
       {"poll", "flush", "wait", "poll"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EventLog log;
    LoggingScreen screen(log);
    LoggingKeyboard keyboard(log, c.keys, c.redirected);
    // Each case gets a fresh log, screen and keyboard, so events never carry over between cases.
    KeyPoll polled = WaitForKey(screen, keyboard);
    EXPECT_EQ(polled.result, c.result);
    EXPECT_EQ(polled.key, c.key);
    EXPECT_EQ(log, c.log);
  }
}

}  // namespace
}  // namespace zolmar
