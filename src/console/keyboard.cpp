#include "console/keyboard.h"

#include "console/screen.h"

namespace zolmar {

KeyPoll WaitForKey(Screen& screen, Keyboard& keyboard) {
  for (;;) {
    screen.Flush();
    KeyPoll polled = keyboard.PollKey();
    if (polled.result != KeyResult::kNone) return polled;
    keyboard.WaitForInput();
  }
}

}  // namespace zolmar
