// The key sequences terminals send, and the PC scan codes they stand for.
//
// A sequence is looked up in its plain form: the modifier parameter of xterm (ESC [ 1 ; 5 D),
// the old SS3 form (ESC O 5 D, ESC O 1 ; 2 P) and the suffixes of rxvt (ESC [ 11 ^) are taken off
// by the decoder and added to the modifiers of the entry. The PC keyboard then decides what the
// key with those modifiers is: Alt wins over Ctrl, Ctrl over Shift, as the PC keyboard service
// does, and a combination the PC keyboard reports as a key the menus never see (Ctrl+Up, Alt+Home)
// gives no key text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zolmar {

enum class PcKey : std::uint8_t {
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kInsert,
  kDelete,
  kShiftTab,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
};

// Modifier bits, numbered as xterm numbers them in its modifier parameter (the value less one).
// Meta counts as Alt.
inline constexpr std::uint8_t kShift = 1;
inline constexpr std::uint8_t kAlt = 2;
inline constexpr std::uint8_t kCtrl = 4;
inline constexpr std::uint8_t kMeta = 8;

// Scan codes of a key alone and with Shift, Ctrl or Alt; 0 where the PC keyboard service reports
// a key that is discarded. The grey cursor block ignores Shift, as on the PC.
struct PcKeyScanCodes {
  std::uint8_t plain;
  std::uint8_t shift;
  std::uint8_t ctrl;
  std::uint8_t alt;
};

inline constexpr std::array<PcKeyScanCodes, 23> kPcKeyScanCodes = {{
    {0x48, 0x48, 0x00, 0x00},  // Up
    {0x50, 0x50, 0x00, 0x00},  // Down
    {0x4B, 0x4B, 0x73, 0x00},  // Left
    {0x4D, 0x4D, 0x74, 0x00},  // Right
    {0x47, 0x47, 0x77, 0x00},  // Home
    {0x4F, 0x4F, 0x75, 0x00},  // End
    {0x49, 0x49, 0x84, 0x00},  // PgUp
    {0x51, 0x51, 0x76, 0x00},  // PgDn
    {0x52, 0x52, 0x00, 0x00},  // Ins
    {0x53, 0x53, 0x00, 0x00},  // Del
    {0x0F, 0x0F, 0x00, 0x00},  // Shift+Tab (the sequence already means Shift)
    {0x3B, 0x54, 0x5E, 0x68},  // F1
    {0x3C, 0x55, 0x5F, 0x69},  // F2
    {0x3D, 0x56, 0x60, 0x6A},  // F3
    {0x3E, 0x57, 0x61, 0x6B},  // F4
    {0x3F, 0x58, 0x62, 0x6C},  // F5
    {0x40, 0x59, 0x63, 0x6D},  // F6
    {0x41, 0x5A, 0x64, 0x6E},  // F7
    {0x42, 0x5B, 0x65, 0x6F},  // F8
    {0x43, 0x5C, 0x66, 0x70},  // F9
    {0x44, 0x5D, 0x67, 0x71},  // F10
    {0x85, 0x87, 0x89, 0x8B},  // F11
    {0x86, 0x88, 0x8A, 0x8C},  // F12
}};
static_assert(kPcKeyScanCodes.size() == static_cast<std::size_t>(PcKey::kF12) + 1);

// The scan code of a key with modifiers, or 0 when the PC keyboard service discards it.
constexpr std::uint8_t PcScanCode(PcKey key, std::uint8_t modifiers) {
  const PcKeyScanCodes& codes = kPcKeyScanCodes[static_cast<std::size_t>(key)];
  if (modifiers & (kAlt | kMeta)) return codes.alt;
  if (modifiers & kCtrl) return codes.ctrl;
  if (modifiers & kShift) return codes.shift;
  return codes.plain;
}

struct KeySequence {
  std::string_view bytes;
  PcKey key;
  std::uint8_t modifiers = 0;
};

// Where terminals disagree on a sequence, the entry follows the terminal named: ESC [ 25 ~ is
// Shift+F3 on rxvt (Shift+F1 on the Linux console, where Shift+F1 and Shift+F2 then read as
// Shift+F3 and Shift+F4: listed keys the menus ignore either way), and ESC [ 23 ~ is F11 (rxvt's
// Shift+F1 too).
inline constexpr KeySequence kKeySequences[] = {
    // Cursor keys: xterm in normal and application mode, and the VT220 editing block.
    {"\x1b[A", PcKey::kUp},
    {"\x1bOA", PcKey::kUp},
    {"\x1b[B", PcKey::kDown},
    {"\x1bOB", PcKey::kDown},
    {"\x1b[C", PcKey::kRight},
    // Cursor keys are in normal mode while the program runs (it never asks for the application
    // mode, and sets normal mode at the start and after each command): ESC O C and ESC O D are
    // then PuTTY's Ctrl+Right and Ctrl+Left.
    {"\x1bOC", PcKey::kRight, kCtrl},
    {"\x1b[D", PcKey::kLeft},
    {"\x1bOD", PcKey::kLeft, kCtrl},
    {"\x1b[H", PcKey::kHome},
    {"\x1bOH", PcKey::kHome},
    {"\x1b[F", PcKey::kEnd},
    {"\x1bOF", PcKey::kEnd},
    {"\x1b[1~", PcKey::kHome},  // VT220 Find, the Linux console's Home
    {"\x1b[2~", PcKey::kInsert},
    {"\x1b[3~", PcKey::kDelete},
    {"\x1b[4~", PcKey::kEnd},  // VT220 Select, the Linux console's End
    {"\x1b[5~", PcKey::kPageUp},
    {"\x1b[6~", PcKey::kPageDown},
    {"\x1b[7~", PcKey::kHome},  // rxvt
    {"\x1b[8~", PcKey::kEnd},   // rxvt
    {"\x1b[Z", PcKey::kShiftTab},
    // rxvt: Shift with the arrows in CSI form, Ctrl with them in SS3 form.
    {"\x1b[a", PcKey::kUp, kShift},
    {"\x1b[b", PcKey::kDown, kShift},
    {"\x1b[c", PcKey::kRight, kShift},
    {"\x1b[d", PcKey::kLeft, kShift},
    {"\x1bOa", PcKey::kUp, kCtrl},
    {"\x1bOb", PcKey::kDown, kCtrl},
    {"\x1bOc", PcKey::kRight, kCtrl},
    {"\x1bOd", PcKey::kLeft, kCtrl},
    // F1-F4: xterm (SS3, and CSI when modified), VT220 and rxvt, the Linux console.
    {"\x1bOP", PcKey::kF1},
    {"\x1bOQ", PcKey::kF2},
    {"\x1bOR", PcKey::kF3},
    {"\x1bOS", PcKey::kF4},
    {"\x1b[P", PcKey::kF1},
    {"\x1b[Q", PcKey::kF2},
    {"\x1b[R", PcKey::kF3},
    {"\x1b[S", PcKey::kF4},
    {"\x1b[11~", PcKey::kF1},
    {"\x1b[12~", PcKey::kF2},
    {"\x1b[13~", PcKey::kF3},
    {"\x1b[14~", PcKey::kF4},
    {"\x1b[[A", PcKey::kF1},
    {"\x1b[[B", PcKey::kF2},
    {"\x1b[[C", PcKey::kF3},
    {"\x1b[[D", PcKey::kF4},
    {"\x1b[[E", PcKey::kF5},
    // F5-F12, common to all.
    {"\x1b[15~", PcKey::kF5},
    {"\x1b[17~", PcKey::kF6},
    {"\x1b[18~", PcKey::kF7},
    {"\x1b[19~", PcKey::kF8},
    {"\x1b[20~", PcKey::kF9},
    {"\x1b[21~", PcKey::kF10},
    {"\x1b[23~", PcKey::kF11},
    {"\x1b[24~", PcKey::kF12},
    // rxvt sends Shift+F3 to Shift+F10 as F13 to F20.
    {"\x1b[25~", PcKey::kF3, kShift},
    {"\x1b[26~", PcKey::kF4, kShift},
    {"\x1b[28~", PcKey::kF5, kShift},
    {"\x1b[29~", PcKey::kF6, kShift},
    {"\x1b[31~", PcKey::kF7, kShift},
    {"\x1b[32~", PcKey::kF8, kShift},
    {"\x1b[33~", PcKey::kF9, kShift},
    {"\x1b[34~", PcKey::kF10, kShift},
};

// Alt with a character key (ESC and the character, either case) gives the scan code of the key:
// each row lists its keys in order from the first scan code, as on the PC keyboard.
struct AltKeyRow {
  std::string_view keys;
  std::uint8_t first_scan_code;
};

inline constexpr AltKeyRow kAltKeyRows[] = {
    {"qwertyuiop", 0x10},
    {"asdfghjkl", 0x1E},
    {"zxcvbnm", 0x2C},
    {"1234567890-=", 0x78},
};

// The scan code of Alt with the character, or 0 when the PC keyboard service discards it.
constexpr std::uint8_t AltScanCode(char character) {
  if (character >= 'A' && character <= 'Z') character = static_cast<char>(character - 'A' + 'a');
  for (const AltKeyRow& row : kAltKeyRows) {
    std::size_t index = row.keys.find(character);
    if (index != std::string_view::npos) {
      return static_cast<std::uint8_t>(row.first_scan_code + index);
    }
  }
  return 0;
}

// Ctrl+2 sends the NUL byte; the PC reports it as an extended key.
inline constexpr std::uint8_t kCtrl2ScanCode = 0x03;

}  // namespace zolmar
