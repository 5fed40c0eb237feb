/*
 * Chooses which sequences the terminal is sent, using TERM, COLORTERM, a few terminal-specific
 * variables and the type's terminfo entry. SerialLogin sets the base profile. TerminalProfileFor
 * starts from it, takes keypad transmit from smkx whenever there is an entry, and turns on
 * palette, cursor and xterm-mode settings only for an entry of the xterm family.
 * TerminalProfileFromEnvironment reads the variables, loads the entry from the terminfo
 * directories, and passes both to TerminalProfileFor.
 */
#include "console/terminal_profile.h"

#include <cstdlib>
#include <string>

namespace zolmar {
namespace {

// An absent capability counts as not containing the part.
bool Contains(std::optional<std::string_view> capability, std::string_view part) {
  return capability && capability->find(part) != std::string_view::npos;
}

// xterm's alternate screen (?1049, ?1047 or ?47), its cursor shapes or its extensions (XT).
bool OfTheXtermFamily(const TerminfoEntry& entry) {
  // Any one of the three alternate-screen sequences in smcup makes the entry xterm family, as does
  // the XT flag or an Ss capability.
  std::optional<std::string_view> alternate = entry.String("smcup");
  return entry.Flag("XT") || entry.String("Ss") || Contains(alternate, "\x1b[?1049") ||
         Contains(alternate, "\x1b[?1047") || Contains(alternate, "\x1b[?47");
}

std::string_view Variable(const char* name) {
  const char* value = std::getenv(name);
  // Unset variables read as empty, as TerminalEnvironment expects.
  return value ? value : "";
}

}  // namespace

TerminalProfile TerminalProfile::SerialLogin(std::string_view term) {
  TerminalProfile profile;
  profile.palette = Palette::kEight;
  profile.cursor_shapes = false;
  profile.cursor_colour = false;
  profile.meta_sends_escape = false;
  profile.alternate_screen = false;
  profile.xterm_modes = false;
  profile.blink_reset = false;
  profile.keypad_transmit = false;
  profile.background_erase = false;
  profile.absolute_moves = true;
  // Only the joined-Esc meaning depends on TERM here. Every optional sequence is off, and cursor
  // moves are absolute.
  profile.joined_escape = JoinedEscapeFor(term);
  return profile;
}

TerminalProfile TerminalProfileFor(const TerminalEnvironment& environment,
                                   const TerminfoEntry* entry) {
  TerminalProfile profile = TerminalProfile::SerialLogin(environment.term);
  // DECKPAM is a VT100's: sent where the entry's keypad transmit holds it.
  if (entry) profile.keypad_transmit = Contains(entry->String("smkx"), "\x1b=");
  // With no entry, or an entry outside the xterm family, the serial-login profile is returned, and
  // keypad transmit is its only possible change.
  if (!entry || !OfTheXtermFamily(*entry)) return profile;

  // A missing colors capability counts as 8. For example, colors 256 gives k256, 0x1000000 gives
  // true colour, and 8 or 16 gives kSixteen.
  std::int32_t colours = entry->Number("colors").value_or(8);
  if (environment.colour_term == "truecolor" || environment.colour_term == "24bit" ||
      entry->Flag("RGB") || colours >= 0x1000000) {
    profile.palette = Palette::kTrueColour;
  } else if (colours >= 256) {
    profile.palette = Palette::k256;
  } else {
    profile.palette = Palette::kSixteen;
  }
  // An Ss capability with MLTERM set still gives no cursor shapes.
  profile.cursor_shapes = entry->String("Ss").has_value() && !environment.fixed_cursor_colour;
  // Only a colour that can be put back, and only where the terminal's own cursor is not the
  // better one.
  profile.cursor_colour = entry->String("Cs") && entry->String("Cr") &&
                          !environment.reversing_cursor && !environment.fixed_cursor_colour;
  profile.meta_sends_escape = entry->Flag("XT");
  profile.alternate_screen = entry->String("smcup").has_value();
  profile.xterm_modes = true;
  // The blink reset is sent only where the entry's normal cursor sequence itself turns blinking
  // off.
  profile.blink_reset = Contains(entry->String("cnorm"), "\x1b[?12l");
  profile.background_erase = entry->Flag("bce");
  profile.absolute_moves = false;
  return profile;
}

TerminalProfile TerminalProfileFromEnvironment() {
  TerminalEnvironment environment;
  environment.term = Variable("TERM");
  environment.colour_term = Variable("COLORTERM");
  environment.reversing_cursor =
      !Variable("VTE_VERSION").empty() || !Variable("KITTY_WINDOW_ID").empty();
  environment.fixed_cursor_colour = !Variable("MLTERM").empty();
  std::optional<TerminfoEntry> entry = LoadTerminfo(
      environment.term,
      TerminfoDirectories(Variable("TERMINFO"), Variable("HOME"), Variable("TERMINFO_DIRS")));
  // The pointer refers into the optional, which lives until TerminalProfileFor returns.
  return TerminalProfileFor(environment, entry ? &*entry : nullptr);
}

}  // namespace zolmar
