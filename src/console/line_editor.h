// The line editor: one line of up to 255 characters, fed one key at a time (FeedKey), and the
// rules that turn a typed line into an answer (TakeAnswer). It is pure: tests and the prompted
// line's screen loop (prompted_line.h) drive the same functions.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "console/keyboard.h"
#include "system/text.h"

namespace zolmar {

inline constexpr std::size_t kMaxLineLength = 255;

enum class EditMode { kOverwrite, kInsert };

// The line being edited. Every new line starts empty, at position 0, in overwrite mode.
struct EditLine {
  Text buffer;
  std::size_t position = 0;  // 0 (before the first character) to buffer.size() (behind the last)
  EditMode mode = EditMode::kOverwrite;
};

// What a key means to the editor.
enum class EditKey {
  kTyped,         // a character for the line
  kEnter,         // Enter, Ctrl+M
  kBackspace,     // Backspace, Ctrl+H
  kDelete,        // Del
  kLeft,          // Left, Ctrl+]
  kRight,         // Right, Ctrl+backslash
  kHome,          // Home, Ctrl+K
  kEnd,           // End, Ctrl+N
  kWordLeft,      // Ctrl+Left, Ctrl+B
  kWordRight,     // Ctrl+Right, Ctrl+F
  kEraseToEnd,    // Ctrl+End, Ctrl+E
  kEraseLine,     // Esc, Ctrl+U
  kToggleInsert,  // Ins, Ctrl+R
  kTab,           // Tab, Ctrl+I
  kKeyLabels,     // Ctrl+T
  kCtrlEnter,     // Ctrl+J: nothing but the end of insert mode
  kBreak,         // Ctrl+C
  kIgnored,       // F1-F12 and keys the keyboard would have discarded: nothing, silently
  kRefused,       // the bell, nothing else
};

EditKey ClassifyKey(const KeyText& key);

// One small function per editing key. Those that can meet the 255-character limit return false
// when they are refused; the line then stays as it was.
void MoveLeft(EditLine& line);
bool MoveRight(EditLine& line);  // at the end of the line it adds a blank, as a typed one would
void MoveHome(EditLine& line);
void MoveEnd(EditLine& line);
void MoveToWordStart(EditLine& line);
void MoveToNextWord(EditLine& line);
void DeleteBackward(EditLine& line);
void DeleteUnderCursor(EditLine& line);
void EraseToEnd(EditLine& line);
void EraseLine(EditLine& line);
void ToggleInsert(EditLine& line);
bool TypeTab(EditLine& line);
// Adds typed characters in the line's mode, all or none.
bool AddTyped(EditLine& line, std::string_view characters);

// What the screen loop has to do after a key.
enum class KeyAction { kNone, kBell, kLineDone, kBreak, kToggleKeyLabels };

// Applies one key to the line (a typed character alone, as a group of one).
KeyAction FeedKey(EditLine& line, const KeyText& key);

// The answer a typed line gives, or nullopt when the line is refused ("Redo from start").
std::optional<Text> TakeAnswer(std::string_view line);

}  // namespace zolmar
