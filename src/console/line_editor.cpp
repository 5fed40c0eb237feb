#include "console/line_editor.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace zolmar {
namespace {

// Character codes 0-31. Code 0 arrives alone only from redirected input, where it is a byte
// like any other.
constexpr std::array<EditKey, 32> kControlKeys = {
    EditKey::kTyped,         // 00h
    EditKey::kTyped,         // 01h Ctrl+A
    EditKey::kWordLeft,      // 02h Ctrl+B
    EditKey::kBreak,         // 03h Ctrl+C
    EditKey::kTyped,         // 04h Ctrl+D
    EditKey::kEraseToEnd,    // 05h Ctrl+E
    EditKey::kWordRight,     // 06h Ctrl+F
    EditKey::kRefused,       // 07h Ctrl+G
    EditKey::kBackspace,     // 08h Backspace, Ctrl+H
    EditKey::kTab,           // 09h Tab, Ctrl+I
    EditKey::kCtrlEnter,     // 0Ah Ctrl+J, Ctrl+Enter
    EditKey::kHome,          // 0Bh Ctrl+K
    EditKey::kRefused,       // 0Ch Ctrl+L
    EditKey::kEnter,         // 0Dh Enter, Ctrl+M
    EditKey::kEnd,           // 0Eh Ctrl+N
    EditKey::kTyped,         // 0Fh Ctrl+O
    EditKey::kTyped,         // 10h Ctrl+P
    EditKey::kTyped,         // 11h Ctrl+Q
    EditKey::kToggleInsert,  // 12h Ctrl+R
    EditKey::kTyped,         // 13h Ctrl+S
    EditKey::kKeyLabels,     // 14h Ctrl+T
    EditKey::kEraseLine,     // 15h Ctrl+U
    EditKey::kTyped,         // 16h Ctrl+V
    EditKey::kTyped,         // 17h Ctrl+W
    EditKey::kTyped,         // 18h Ctrl+X
    EditKey::kTyped,         // 19h Ctrl+Y
    EditKey::kTyped,         // 1Ah Ctrl+Z
    EditKey::kEraseLine,     // 1Bh Esc
    EditKey::kRight,         // 1Ch Ctrl+backslash
    EditKey::kLeft,          // 1Dh Ctrl+]
    EditKey::kRefused,       // 1Eh Ctrl+^
    EditKey::kRefused,       // 1Fh Ctrl+_
};

// Extended keys (00h + scan code). A scan code not listed is a key the keyboard would have
// discarded, and is ignored.
struct ScanRange {
  std::uint8_t first;
  std::uint8_t last;
  EditKey key;
};

constexpr ScanRange kExtendedKeys[] = {
    {0x03, 0x03, EditKey::kRefused},       // Ctrl+2
    {0x0F, 0x0F, EditKey::kRefused},       // Shift+Tab
    {0x10, 0x19, EditKey::kRefused},       // Alt+Q .. Alt+P
    {0x1E, 0x26, EditKey::kRefused},       // Alt+A .. Alt+L
    {0x2C, 0x32, EditKey::kRefused},       // Alt+Z .. Alt+M
    {0x3B, 0x44, EditKey::kIgnored},       // F1-F10
    {0x47, 0x47, EditKey::kHome},          // Home
    {0x48, 0x48, EditKey::kRefused},       // Up
    {0x49, 0x49, EditKey::kRefused},       // PgUp
    {0x4B, 0x4B, EditKey::kLeft},          // Left
    {0x4D, 0x4D, EditKey::kRight},         // Right
    {0x4F, 0x4F, EditKey::kEnd},           // End
    {0x50, 0x50, EditKey::kRefused},       // Down
    {0x51, 0x51, EditKey::kRefused},       // PgDn
    {0x52, 0x52, EditKey::kToggleInsert},  // Ins
    {0x53, 0x53, EditKey::kDelete},        // Del
    {0x54, 0x71, EditKey::kRefused},       // F1-F10 with Shift, Ctrl or Alt
    {0x72, 0x72, EditKey::kRefused},       // Ctrl+PrtSc
    {0x73, 0x73, EditKey::kWordLeft},      // Ctrl+Left
    {0x74, 0x74, EditKey::kWordRight},     // Ctrl+Right
    {0x75, 0x75, EditKey::kEraseToEnd},    // Ctrl+End
    {0x76, 0x76, EditKey::kRefused},       // Ctrl+PgDn
    {0x77, 0x77, EditKey::kRefused},       // Ctrl+Home
    {0x78, 0x83, EditKey::kRefused},       // Alt with the digits, minus and equals
    {0x84, 0x84, EditKey::kRefused},       // Ctrl+PgUp
    {0x85, 0x86, EditKey::kIgnored},       // F11, F12
    {0x87, 0x8C, EditKey::kRefused},       // F11, F12 with Shift, Ctrl or Alt
};

bool EndsInsertMode(EditKey key) {
  switch (key) {
    case EditKey::kEnter:
    case EditKey::kLeft:
    case EditKey::kRight:
    case EditKey::kHome:
    case EditKey::kEnd:
    case EditKey::kWordLeft:
    case EditKey::kWordRight:
    case EditKey::kEraseToEnd:
    case EditKey::kEraseLine:
    case EditKey::kCtrlEnter:
      return true;
    default:
      return false;
  }
}

// Words are runs of ASCII letters and digits; everything else separates them.
bool IsWordCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

EditKey ClassifyKey(const KeyText& key) {
  if (key.size() == 1) {
    auto code = static_cast<std::uint8_t>(key[0]);
    return code < kControlKeys.size() ? kControlKeys[code] : EditKey::kTyped;
  }
  if (key.size() == 2 && key[0] == '\0') {
    auto scan = static_cast<std::uint8_t>(key[1]);
    for (const auto& range : kExtendedKeys) {
      if (scan >= range.first && scan <= range.last) return range.key;
    }
  }
  return EditKey::kIgnored;
}

void MoveLeft(EditLine& line) {
  if (line.position > 0) --line.position;
}

bool MoveRight(EditLine& line) {
  if (line.position < line.buffer.size()) {
    ++line.position;
    return true;
  }
  return AddTyped(line, " ");
}

void MoveHome(EditLine& line) { line.position = 0; }

void MoveEnd(EditLine& line) { line.position = line.buffer.size(); }

void MoveToWordStart(EditLine& line) {
  std::size_t p = line.position;
  while (p > 0 && !IsWordCharacter(line.buffer[p - 1])) --p;
  while (p > 0 && IsWordCharacter(line.buffer[p - 1])) --p;
  line.position = p;
}

void MoveToNextWord(EditLine& line) {
  std::size_t p = line.position;
  while (p < line.buffer.size() && IsWordCharacter(line.buffer[p])) ++p;
  while (p < line.buffer.size() && !IsWordCharacter(line.buffer[p])) ++p;
  line.position = p;
}

void DeleteBackward(EditLine& line) {
  if (line.position > 0) {
    --line.position;
    line.buffer.erase(line.position, 1);
  } else if (!line.buffer.empty()) {
    // At the start of the line Backspace takes the character under the cursor instead.
    line.buffer.erase(0, 1);
  }
}

void DeleteUnderCursor(EditLine& line) {
  if (line.position < line.buffer.size()) line.buffer.erase(line.position, 1);
}

void EraseToEnd(EditLine& line) { line.buffer.resize(line.position); }

void EraseLine(EditLine& line) {
  line.buffer.clear();
  line.position = 0;
}

void ToggleInsert(EditLine& line) {
  line.mode = line.mode == EditMode::kInsert ? EditMode::kOverwrite : EditMode::kInsert;
}

bool TypeTab(EditLine& line) {
  // Blanks up to the next multiple of 8 counted from the start of the line: 1 to 8 of them.
  std::size_t blanks = 8 - line.position % 8;
  return AddTyped(line, Text(blanks, ' '));
}

bool AddTyped(EditLine& line, std::string_view characters) {
  std::size_t length = line.mode == EditMode::kInsert
                           ? line.buffer.size() + characters.size()
                           : std::max(line.buffer.size(), line.position + characters.size());
  if (length > kMaxLineLength) return false;
  if (line.mode == EditMode::kInsert) {
    line.buffer.insert(line.position, characters);
  } else {
    line.buffer.replace(line.position, characters.size(), characters);
  }
  line.position += characters.size();
  return true;
}

KeyAction FeedKey(EditLine& line, const KeyText& key) {
  EditKey kind = ClassifyKey(key);
  if (EndsInsertMode(kind)) line.mode = EditMode::kOverwrite;
  auto bell_unless = [](bool accepted) { return accepted ? KeyAction::kNone : KeyAction::kBell; };
  switch (kind) {
    case EditKey::kTyped:
      return bell_unless(AddTyped(line, key));
    case EditKey::kEnter:
      return KeyAction::kLineDone;
    case EditKey::kBackspace:
      DeleteBackward(line);
      break;
    case EditKey::kDelete:
      DeleteUnderCursor(line);
      break;
    case EditKey::kLeft:
      MoveLeft(line);
      break;
    case EditKey::kRight:
      return bell_unless(MoveRight(line));
    case EditKey::kHome:
      MoveHome(line);
      break;
    case EditKey::kEnd:
      MoveEnd(line);
      break;
    case EditKey::kWordLeft:
      MoveToWordStart(line);
      break;
    case EditKey::kWordRight:
      MoveToNextWord(line);
      break;
    case EditKey::kEraseToEnd:
      EraseToEnd(line);
      break;
    case EditKey::kEraseLine:
      EraseLine(line);
      break;
    case EditKey::kToggleInsert:
      ToggleInsert(line);
      break;
    case EditKey::kTab:
      return bell_unless(TypeTab(line));
    case EditKey::kKeyLabels:
      return KeyAction::kToggleKeyLabels;
    case EditKey::kBreak:
      return KeyAction::kBreak;
    case EditKey::kRefused:
      return KeyAction::kBell;
    case EditKey::kCtrlEnter:
    case EditKey::kIgnored:
      break;
  }
  return KeyAction::kNone;
}

std::optional<Text> TakeAnswer(std::string_view line) {
  std::size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) return Text();
  line.remove_prefix(start);
  if (line.front() == '"') {
    std::size_t close = line.find('"', 1);
    if (close == std::string_view::npos) return Text(line.substr(1));
    if (line.find_first_not_of(' ', close + 1) != std::string_view::npos) return std::nullopt;
    return Text(line.substr(1, close - 1));
  }
  line = line.substr(0, line.find_last_not_of(' ') + 1);
  if (line.find(',') != std::string_view::npos) return std::nullopt;
  return Text(line);
}

}  // namespace zolmar
