#include "console/terminal_options.h"

#include <cstdlib>

namespace zolmar {

TerminalOptions TerminalOptionsFor(std::string_view term, std::string_view colour_term) {
  TerminalOptions options;
  if (colour_term == "truecolor" || colour_term == "24bit") {
    options.palette = Palette::kTrueColour;
  } else if (term.ends_with("-256color")) {
    options.palette = Palette::k256;
  }
  options.cursor_shapes = !term.starts_with("linux");
  options.run_settings = !term.starts_with("linux");
  // Their terminal descriptions say bce. Others (screen, tmux, the VT100) may erase in the
  // terminal's own background, which is not the PC's black.
  options.joined_escape = JoinedEscapeFor(term);
  options.background_erase =
      term.starts_with("xterm") || term.starts_with("rxvt") || term.starts_with("linux");
  return options;
}

TerminalOptions TerminalOptionsFromEnvironment() {
  const char* term = std::getenv("TERM");
  const char* colour_term = std::getenv("COLORTERM");
  return TerminalOptionsFor(term ? term : "", colour_term ? colour_term : "");
}

}  // namespace zolmar
