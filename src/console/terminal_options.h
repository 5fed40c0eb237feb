// What the environment says about the terminal: TERM names its kind, COLORTERM what colours it
// takes. The one place that reads them; the menu program, its terminal guard and the screen
// tool all ask here.
#pragma once

#include <string_view>

#include "console/key_decoder.h"
#include "console/pc_colours.h"

namespace zolmar {

struct TerminalOptions {
  // How the PC's colours are sent.
  Palette palette = Palette::kSixteen;
  // The terminal takes cursor shapes (DECSCUSR).
  bool cursor_shapes = true;
  // The terminal takes xterm's settings for the run (meta sends escape, the cursor colour) or
  // passes them by; the Linux console would show their tails.
  bool run_settings = true;
  // The terminal erases in the current background colour (bce), so a cleared screen can be
  // sent as one erase instead of a blank for every cell.
  bool background_erase = false;
  // What an Esc joined to a following key stands for (Esc, then the key, in screen and tmux).
  JoinedEscape joined_escape = JoinedEscape::kAlt;
};

// COLORTERM "truecolor" or "24bit" asks for 24-bit colour, which shows the exact VGA colours.
// Else a TERM of a 256-colour terminal (*-256color) takes the nearest colours of that palette's
// fixed part, which no theme changes. Other terminals get their own sixteen colours, which
// follow the theme (a brown is often a dark yellow, a black a dark grey). TERM linux* has
// no cursor shapes and no run settings; TERM xterm*, rxvt* and linux* erase in the background
// colour. Absent variables are empty.
TerminalOptions TerminalOptionsFor(std::string_view term, std::string_view colour_term);
TerminalOptions TerminalOptionsFromEnvironment();

}  // namespace zolmar
