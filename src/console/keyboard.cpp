/*
 * Polls until a key or end of input arrives, flushing the screen and blocking between empty polls.
 */
#include "console/keyboard.h"

#include "console/screen.h"

namespace zolmar {

KeyPoll WaitForKey(Screen& screen, Keyboard& keyboard) {
  for (;;) {
    KeyPoll polled = keyboard.PollKey();
    if (polled.result != KeyResult::kNone) return polled;
    screen.Flush();
    keyboard.WaitForInput();
  }
}

}  // namespace zolmar
