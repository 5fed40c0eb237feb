/*
 * Decodes what a program draws by feeding its bytes to libvterm and reading cells, colours, cursor
 * and modes back. VirtualTerminalCallbacks receives libvterm's events through the `user` pointer
 * and records them in the terminal's fields: bells, cursor properties, sequences libvterm does not
 * know, and a glyph placed in the last column. In the kAtOnce wrap mode, Feed writes one byte at a
 * time so that WrapIfDue can move to the next row right after such a glyph. Keys and pastes come
 * back from libvterm through Output to the sink.
 */
#include "harness/virtual_terminal.h"

#include <vterm.h>

#include <cstdio>

#include "system/cp437.h"

namespace zolmar::e2e {
namespace {

std::string CellText(const VTermScreenCell& cell) {
  // An empty cell reads as one space, so a row still has one piece per column.
  if (cell.chars[0] == 0) return " ";
  std::string out;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) {
    out += EncodeUtf8(cell.chars[i]);
  }
  return out;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string Described(const char* kind, std::string_view bytes) {
  std::string out = kind;
  out += ' ';
  for (unsigned char c : bytes) {
    // Printable ASCII is kept as it is and any other byte is written as \xNN, so ESC reads "\x1B".
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace

struct VirtualTerminalCallbacks {
  static VirtualTerminal& Of(void* user) { return *static_cast<VirtualTerminal*>(user); }

  // Works because the damage merge is per cell. Only a one-cell rectangle in the last column whose
  // cell holds a character sets the flag, since an erase there leaves the cell empty.
  static int Damage(VTermRect rect, void* user) {
    VirtualTerminal& terminal = Of(user);
    if (terminal.wrap_ != VirtualTerminal::Wrap::kAtOnce) return 1;
    // A character put in the last column (an erase leaves no character there).
    if (rect.end_row - rect.start_row != 1 || rect.end_col - rect.start_col != 1 ||
        rect.start_col != terminal.columns_ - 1) {
      return 1;
    }
    VTermScreenCell cell{};
    vterm_screen_get_cell(terminal.screen_, VTermPos{rect.start_row, rect.start_col}, &cell);
    if (cell.chars[0] != 0) terminal.glyph_in_last_column_ = true;
    return 1;
  }

  static int TermProp(VTermProp prop, VTermValue* value, void* user) {
    VirtualTerminal& terminal = Of(user);
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE:
        terminal.cursor_visible_ = value->boolean;
        break;
      case VTERM_PROP_ALTSCREEN:
        terminal.alternate_screen_ = value->boolean;
        break;
      case VTERM_PROP_MOUSE:
        terminal.mouse_ = value->number;
        break;
      // libvterm states the cursor's form again on a reset and a restore of the cursor: only
      // what the program set counts.
      case VTERM_PROP_CURSORSHAPE:
        if (terminal.from_program_) {
          terminal.cursor_form_ = value->number == VTERM_PROP_CURSORSHAPE_BLOCK ? CursorForm::kBlock
                                  : value->number == VTERM_PROP_CURSORSHAPE_UNDERLINE
                                      ? CursorForm::kUnderline
                                      : CursorForm::kBar;
        }
        break;
      case VTERM_PROP_CURSORBLINK:
        if (terminal.from_program_) terminal.cursor_blink_ = value->boolean;
        break;
      default:
        break;
    }
    return 1;
  }

  static int Bell(void* user) {
    ++Of(user).bells_;
    return 1;
  }

  // The bytes libvterm sends back to the program. While Autowrap has answer_ set, the reply goes
  // into that string and never reaches the sink.
  static void Output(const char* bytes, std::size_t length, void* user) {
    VirtualTerminal& terminal = Of(user);
    std::string_view sent(bytes, length);
    if (terminal.answer_ != nullptr) {
      terminal.answer_->append(sent);
    } else if (terminal.sink_) {
      terminal.sink_(sent);
    }
  }

  // What libvterm does not know.
  static int Control(unsigned char control, void* user) {
    Of(user).unknown_.push_back(Described("control", std::string(1, static_cast<char>(control))));
    return 1;
  }
  static int Csi(const char* leader, const long args[], int argc, const char* intermediates,
                 char command, void* user) {
    std::string text = leader ? leader : "";
    for (int i = 0; i < argc; ++i) {
      if (i > 0) text += ';';
      // CSI_ARG strips libvterm's sub-parameter flag, and a missing argument leaves nothing
      // between semicolons; "\x1b[;5z" is recorded as "CSI ;5z".
      long arg = CSI_ARG(args[i]);
      if (arg != CSI_ARG_MISSING) text += std::to_string(arg);
    }
    text += intermediates ? intermediates : "";
    text += command;
    Of(user).unknown_.push_back(Described("CSI", text));
    return 1;
  }
  static int Osc(const char* command, std::size_t length, void* user) {
    Of(user).unknown_.push_back(Described("OSC", std::string_view(command, length)));
    return 1;
  }
  static int Dcs(const char* command, std::size_t length, void* user) {
    Of(user).unknown_.push_back(Described("DCS", std::string_view(command, length)));
    return 1;
  }

  // Built once for all terminals; callbacks left zero are never called by libvterm.
  static inline const VTermScreenCallbacks kScreen = [] {
    VTermScreenCallbacks callbacks{};
    callbacks.damage = Damage;
    callbacks.settermprop = TermProp;
    callbacks.bell = Bell;
    return callbacks;
  }();
  static inline const VTermParserCallbacks kFallbacks = [] {
    VTermParserCallbacks callbacks{};
    callbacks.control = Control;
    callbacks.csi = Csi;
    callbacks.osc = Osc;
    callbacks.dcs = Dcs;
    return callbacks;
  }();
};

VirtualTerminal::VirtualTerminal(int rows, int columns, Wrap wrap)
    : rows_(rows), columns_(columns), wrap_(wrap) {
  vt_ = vterm_new(rows, columns);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, VirtualTerminalCallbacks::Output, this);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, &VirtualTerminalCallbacks::kScreen, this);
  vterm_screen_set_unrecognised_fallbacks(screen_, &VirtualTerminalCallbacks::kFallbacks, this);
  // Each character's cell is reported as it is put.
  vterm_screen_set_damage_merge(screen_, VTERM_DAMAGE_CELL);
  // A hard reset, so the screen starts blank with default modes before any bytes arrive.
  vterm_screen_reset(screen_, 1);
}

VirtualTerminal::~VirtualTerminal() { vterm_free(vt_); }

void VirtualTerminal::Write(std::string_view bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
}

// A DECRQM query for private mode 7. The reply has the form CSI ? 7 ; Ps $ y, so ";1$y" means
// autowrap is set.
bool VirtualTerminal::Autowrap() {
  // Asked as a program would ask it (DECRQM): "1" set, "2" reset.
  std::string answer;
  answer_ = &answer;
  Write("\x1b[?7$p");
  answer_ = nullptr;
  return answer.find(";1$y") != std::string::npos;
}

// Models a terminal that wraps as soon as a glyph fills the last column, instead of waiting for
// the next printable character, and does so only while autowrap is on.
void VirtualTerminal::WrapIfDue() {
  if (!glyph_in_last_column_) return;
  glyph_in_last_column_ = false;
  // To the start of the next row, scrolling on the bottom margin.
  if (Autowrap()) Write("\r\n");
}

void VirtualTerminal::Feed(std::string_view bytes) {
  // Only while this is set do cursor-shape and cursor-blink changes count, so the DECRQM query and
  // Draw cannot change them.
  from_program_ = true;
  if (wrap_ == Wrap::kDeferred) {
    Write(bytes);
  } else {
    // One byte at a time, so that a character in the last column is seen before the next byte.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      Write(bytes.substr(i, 1));
      WrapIfDue();
    }
  }
  from_program_ = false;
}

void VirtualTerminal::Draw(int row, int column, std::string_view text) {
  // The cursor and pen saved and restored around it; a character in the last column waits there
  // and the restore takes it back.
  std::string bytes =
      "\x1b"
      "7\x1b[" +
      std::to_string(row) + ";" + std::to_string(column) + "H\x1b[0m";
  bytes += text;
  bytes +=
      "\x1b"
      "8";
  Write(bytes);
  // The restore moved the cursor away from any glyph left in the last column, so no wrap may
  // follow.
  glyph_in_last_column_ = false;
}

void VirtualTerminal::Resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vt_, rows, columns);
}

void VirtualTerminal::PressKey(int vterm_key) {
  vterm_keyboard_key(vt_, static_cast<VTermKey>(vterm_key), VTERM_MOD_NONE);
}

void VirtualTerminal::Paste(std::string_view text) {
  vterm_keyboard_start_paste(vt_);
  // Each byte is sent as its own code point, so the text is not decoded as UTF-8.
  for (unsigned char c : text) vterm_keyboard_unichar(vt_, c, VTERM_MOD_NONE);
  vterm_keyboard_end_paste(vt_);
}

Cell VirtualTerminal::CellAt(int row, int column) const {
  VTermScreenCell cell{};
  // Callers count rows and columns from 1, while libvterm counts from 0.
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  Cell out;
  out.text = CellText(cell);
  out.blink = cell.attrs.blink;
  out.bold = cell.attrs.bold;
  out.fg_default = VTERM_COLOR_IS_DEFAULT_FG(&cell.fg);
  out.bg_default = VTERM_COLOR_IS_DEFAULT_BG(&cell.bg);
  // Indices are reported only for indexed, non-default colours, but the RGB values are filled in
  // for every cell.
  if (VTERM_COLOR_IS_INDEXED(&cell.fg) && !out.fg_default) out.fg_index = cell.fg.indexed.idx;
  if (VTERM_COLOR_IS_INDEXED(&cell.bg) && !out.bg_default) out.bg_index = cell.bg.indexed.idx;
  VTermColor fg = cell.fg;
  VTermColor bg = cell.bg;
  vterm_screen_convert_color_to_rgb(screen_, &fg);
  vterm_screen_convert_color_to_rgb(screen_, &bg);
  // Packed as 0xRRGGBB, so red 0xAA, green 0x55 and blue 0 give 0xAA5500.
  out.fg_rgb = (std::uint32_t{fg.rgb.red} << 16) | (std::uint32_t{fg.rgb.green} << 8) | fg.rgb.blue;
  out.bg_rgb = (std::uint32_t{bg.rgb.red} << 16) | (std::uint32_t{bg.rgb.green} << 8) | bg.rgb.blue;
  return out;
}

std::string VirtualTerminal::Row(int row) const {
  std::string out;
  // One piece per column, so the result can be longer than columns_ bytes when cells hold UTF-8.
  for (int column = 1; column <= columns_; ++column) out += CellAt(row, column).text;
  return out;
}

std::string VirtualTerminal::RowText(int row) const { return TrimRight(Row(row)); }

std::string VirtualTerminal::ScreenText() const {
  std::string out;
  for (int row = 1; row <= rows_; ++row) {
    // Rows are joined with '\n' and each is trimmed, so the text has no trailing newline.
    if (row > 1) out += '\n';
    out += RowText(row);
  }
  return out;
}

int VirtualTerminal::cursor_row() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  // libvterm's cursor position is 0-based; both cursor getters add 1 to match CellAt.
  return pos.row + 1;
}

int VirtualTerminal::cursor_column() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

}  // namespace zolmar::e2e
