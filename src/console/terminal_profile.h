// What the terminal takes: which of the program's sequences it is sent. TERM names the terminal
// type and the terminfo database says what that type takes; COLORTERM may ask for 24-bit colour.
// The one place that reads them: the menu program, its terminal guard, its screen and the screen
// tool all ask here.
//
// Two kinds of terminal come out of it. The xterm family (an entry with xterm's alternate screen,
// its cursor shapes or its extensions: xterm, VTE, urxvt, tmux, screen, PuTTY, st...) is sent what
// its entry lists: bright colours as SGR 90-97 or a 256-colour or 24-bit palette, cursor shapes
// (Ss), the cursor colour where it can be put back (Cs and Cr), erase in colour (bce), and the
// resets of xterm's modes. Every other type, and a type the database does not know, is taken for
// a terminal of serial logins (vt100, vt102, vt220, ansi, linux): the PC's colours as ANSI art
// has always sent them (SGR 30-37 and 40-47, bold for the bright foreground), absolute cursor
// moves, and none of the alternate-screen, cursor-shape, cursor-colour, DCS or OSC sequences.
#pragma once

#include <string_view>

#include "console/key_decoder.h"
#include "console/pc_colours.h"
#include "console/terminfo.h"

namespace zolmar {

struct TerminalProfile {
  // How the PC's colours are sent.
  Palette palette = Palette::kSixteen;
  // Cursor shapes (DECSCUSR), and the question for the shape the terminal has (DECRQSS).
  bool cursor_shapes = true;
  // The cursor in the PC's light grey for the run (OSC 12), the terminal's own colour at the end
  // (OSC 112).
  bool cursor_colour = true;
  // Alt keys as ESC and the key for the run (xterm's metaSendsEscape, saved and put back).
  bool meta_sends_escape = true;
  // An alternate screen that a command may leave on (put back with ?1047l).
  bool alternate_screen = true;
  // xterm's modes a command may leave set: mouse reports, bracketed paste.
  bool xterm_modes = true;
  // A blinking cursor (?12) that a command may leave set, where the entry's normal cursor (cnorm)
  // is a steady one.
  bool blink_reset = true;
  // The keypad in application mode for the run (DECKPAM), so keypad Enter is told from Ctrl+J.
  bool keypad_transmit = true;
  // The terminal erases in the current background colour (bce), so a cleared screen can be sent
  // as one erase instead of a blank for every cell.
  bool background_erase = false;
  // Every cursor move is a move to a row and column (CUP): no relative moves that a terminal
  // program counting columns its own way would carry on wrongly.
  bool absolute_moves = false;
  // What an Esc joined to a following key stands for (Esc, then the key, in screen and tmux).
  JoinedEscape joined_escape = JoinedEscape::kAlt;

  // What a terminal of serial logins, or one the database does not know, is sent.
  static TerminalProfile SerialLogin(std::string_view term);
};

// The environment the profile is chosen from. Absent variables are empty.
struct TerminalEnvironment {
  std::string_view term;         // TERM
  std::string_view colour_term;  // COLORTERM
  // Set by terminals that draw the cursor over a cell in the cell's colours reversed, which a
  // cursor colour would spoil (a grey block over grey text): VTE_VERSION, KITTY_WINDOW_ID.
  bool reversing_cursor = false;
  // Set by mlterm (MLTERM), which draws an underline cursor in its own foreground colour and
  // takes no cursor colour: its own block cursor is the one that shows.
  bool fixed_cursor_colour = false;
};

// The profile for the environment and the terminal type's entry (none when the database does
// not know the type).
TerminalProfile TerminalProfileFor(const TerminalEnvironment& environment,
                                   const TerminfoEntry* entry);
// The same for this process: its environment, and the entry found where the terminfo library
// would find it.
TerminalProfile TerminalProfileFromEnvironment();

}  // namespace zolmar
