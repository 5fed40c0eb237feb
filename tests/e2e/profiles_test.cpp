// What each terminal type is sent: the xterm family what its terminfo entry lists, the types of
// serial logins and unknown types the safe set (eight colours with bold, no alternate-screen,
// cursor-shape, cursor-colour, DCS or OSC sequences).
#include <gtest/gtest.h>

#include <string>

#include "harness/installation.h"

namespace zolmar::e2e {
namespace {

bool Has(const std::string& out, std::string_view part) {
  return out.find(part) != std::string::npos;
}

TEST(TerminalTypes, EachTypeIsSentWhatItsEntrySaysItTakes) {
  struct Case {
    const char* term;
    const char* also;  // an environment variable set to "1", or ""
    bool meta;         // Alt keys asked for as ESC and the key (1036)
    bool colour;       // the cursor colour set and put back (OSC 12, OSC 112)
    bool shapes;       // cursor shapes and the question for them (DECSCUSR, DECRQSS)
    bool alternate;    // the alternate screen put back after a command (?1047l)
    bool keypad;       // the keypad in application mode for the run
    bool blink;        // a blinking cursor put back after a command (?12l)
    const char* bright_white_on_blue;
  };
  const Case kCases[] = {
      {"xterm", "", true, true, true, true, true, true, "\x1b[97;44m"},
      {"xterm-256color", "", true, true, true, true, true, true, "\x1b[38;5;231;48;5;19m"},
      // VTE draws its cursor over a cell in the cell's colours reversed: a colour would hide the
      // character under the block.
      {"xterm-256color", "VTE_VERSION", true, false, true, true, true, true,
       "\x1b[38;5;231;48;5;19m"},
      {"tmux-256color", "", false, true, true, true, true, false, "\x1b[38;5;231;48;5;19m"},
      {"screen", "", false, false, false, true, true, false, "\x1b[97;44m"},
      // urxvt's entry lists neither shapes nor a cursor colour, and urxvt keeps a cursor colour
      // after the end.
      {"rxvt-unicode-256color", "", false, false, false, true, true, true,
       "\x1b[38;5;231;48;5;19m"},
      {"linux", "", false, false, false, false, false, false, "\x1b[1;44m"},
      {"vt100", "", false, false, false, false, true, false, "\x1b[1;44m"},
      {"vt102", "", false, false, false, false, true, false, "\x1b[1;44m"},
      {"vt220", "", false, false, false, false, false, false, "\x1b[1;44m"},
      {"ansi", "", false, false, false, false, false, false, "\x1b[1;44m"},
      {"no-such-terminal", "", false, false, false, false, false, false, "\x1b[1;44m"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.term << " " << c.also);
    Installation install;
    RunOptions options = install.Options();
    options.env["TERM"] = c.term;
    if (*c.also) options.env[c.also] = "1";
    PtySession session(options);
    ASSERT_TRUE(session.WaitForText("TTYPE.BSV"));
    // The JModem prompt, a name typed in both modes, and the command run.
    session.Type("S");
    ASSERT_TRUE(session.WaitForText("single.bsv"));
    session.Type("b");
    ASSERT_TRUE(session.WaitForText("Filename?"));
    session.Type("A\x1b[2~B\r");
    EXPECT_EQ(session.WaitForExit(), 0);
    EXPECT_EQ(ReadCommandLines(install.dir), (std::vector<std::string>{"jmodem s2AB", "cls"}));
    const std::string& out = session.output();

    EXPECT_EQ(Has(out, "\x1b[?1036s\x1b[?1036h"), c.meta);
    EXPECT_EQ(Has(out, "\x1b[?1036r"), c.meta);
    EXPECT_EQ(Has(out, "\x1b]12;rgb:aa/aa/aa\x1b\\"), c.colour);
    EXPECT_EQ(Has(out, "\x1b]112\x1b\\"), c.colour);
    EXPECT_EQ(Has(out, "\x1bP$q q\x1b\\"), c.shapes);
    EXPECT_EQ(Has(out, "\x1b[3 q"), c.shapes);
    EXPECT_EQ(Has(out, "\x1b[1 q"), c.shapes);
    EXPECT_EQ(Has(out, "\x1b[?1047l"), c.alternate);
    EXPECT_EQ(Has(out, "\x1b="), c.keypad);
    EXPECT_EQ(Has(out, "\x1b[?12l"), c.blink);
    EXPECT_TRUE(Has(out, c.bright_white_on_blue));
    // What every type takes: a reverse screen and newline mode a command may leave set are put
    // back; no other alternate screen.
    EXPECT_TRUE(Has(out, "\x1b[?5l"));
    EXPECT_TRUE(Has(out, "\x1b[20l"));
    EXPECT_FALSE(Has(out, "\x1b[?1049"));
    if (!c.colour) {
      EXPECT_FALSE(Has(out, "\x1b]")) << "no OSC sequence at all";
    }
    if (!c.shapes) {
      EXPECT_FALSE(Has(out, "\x1bP")) << "no DCS sequence at all";
      EXPECT_FALSE(Has(out, " q"));
    }
  }
}

}  // namespace
}  // namespace zolmar::e2e
