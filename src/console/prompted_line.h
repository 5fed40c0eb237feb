// Line input after a prompt: the prompt and "? " are written at the cursor, one line of up to 255
// characters is edited in place on the screen, and the typed line becomes the answer. A line
// that the answer rules refuse is answered with "Redo from start" and the prompt again.
#pragma once

#include <cstddef>
#include <string_view>

#include "console/keyboard.h"
#include "console/screen.h"
#include "system/text.h"

namespace zolmar {

// Typed characters that are already waiting are added together, this many at a time.
inline constexpr std::size_t kMaxTypedGroup = 16;
inline constexpr std::string_view kRedoFromStart = "Redo from start";

// Writes prompt + "? " at the cursor and edits a line until Enter gives an accepted answer.
// Ctrl+C throws Break with the cursor behind the typed line and the type-ahead discarded (the
// caller writes "*Break*"); redirected input that ends during the line fails with "Input past
// end of file".
Text ReadPromptedLine(Screen& screen, Keyboard& keyboard, std::string_view prompt);

}  // namespace zolmar
