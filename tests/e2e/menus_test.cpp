// The menus, prompts, failures and breaks as a user at a terminal meets them: zolmar in a
// pseudo-terminal, the screen read back after each key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/installation.h"

namespace zolmar::e2e {
namespace {

// A key and the menu it leaves on the screen (each screen shows its own name on row 1).
struct Step {
  // Bytes handed to Type in one call; here a single key each, with Esc written as "\x1b".
  const char* key;
  // The exact text row 1 must read once the key is taken; a key the menu does not list must leave
  // the same name there.
  const char* screen;
};

// One path through the menus: the steps are checked one screen at a time, then last_keys start a
// transfer or leave, and the run must log exactly lines, in order, and ring bells times in all.
struct Walk {
  const char* name;
  std::vector<Step> steps;
  const char* last_keys;  // keys that end the walk in a transfer choice
  std::vector<std::string> lines;
  int bells;
};

// Polls through WaitFor until row 1, trailing blanks removed, equals screen, and is false if that
// never happens in WaitFor's time; each screen image shows its own name there, so this tells which
// menu is up.
bool ShowsMenu(PtySession& session, const char* screen) {
  return session.WaitFor([&] { return session.RowText(1) == screen; });
}

// Each walk in the table mixes menu keys with keys that are not listed (the "9", "B", "S", "f" and
// "4" steps), which must leave the same screen name on row 1.
TEST(Menus, EachKeyShowsTheNextMenuAndUnlistedKeysChangeNothing) {
  const std::string f1 = "\x1bOP";
  // clang-format off
  const std::vector<Walk> walks = {
      {"single by S", {{"S", "single.bsv"}, {"9", "single.bsv"}, {"B", "single.bsv"}}, "x\r",
       {"jmodem s2x", "cls"}, 0},
      {"single by Esc", {{"\x1b", "single.bsv"}, {"s", "single.bsv"}}, "b\r",
       {"jmodem s2", "cls"}, 0},
      {"batch, then speed",
       {{"b", "batch.bsv"}, {"S", "batch.bsv"}, {"f", "batch.bsv"}, {"2", "rate.bsv"},
        {"4", "rate.bsv"}, {"S", "rate.bsv"}},
       "3", {"mlink16 port2 speed 9600 rm C:\\IN\\", "cls"}, 3},
      {"recovery",
       {{"F", "recovr.bsv"}, {"3", "recovr.bsv"}, {"S", "recovr.bsv"}, {"B", "recovr.bsv"}},
       "1", {"lynx r /2 /r /s C:\\IN\\", "cls"}, 0},
      {"single to speed", {{"s", "single.bsv"}, {"c", "rate.bsv"}}, "2F.ZIP\r",
       {"superk p2 s2400 m rs f C:\\IN\\F.ZIP", "cls"}, 3},
      {"batch Esc", {{"B", "batch.bsv"}}, "\x1b", {"cls"}, 3},
      {"speed Esc", {{"B", "batch.bsv"}, {"7", "rate.bsv"}}, "\x1b", {"cls"}, 3},
      {"recovery Esc", {{"f", "recovr.bsv"}}, "\x1b", {"cls"}, 3},
  };
  // clang-format on
  for (const auto& walk : walks) {
    SCOPED_TRACE(walk.name);
    // A fresh installation and session per walk, so one walk's commands.log, bells or screen
    // cannot carry into the next.
    Installation install;
    PtySession session(install.Options());
    ASSERT_TRUE(ShowsMenu(session, "TTYPE.BSV"));
    session.Type(f1);  // an extended key is no menu key
    for (const auto& step : walk.steps) {
      SCOPED_TRACE(step.key);
      session.Type(step.key);
      // On failure the whole screen is printed, showing what came up instead.
      ASSERT_TRUE(ShowsMenu(session, step.screen)) << session.ScreenText();
    }
    // Settle lets any late reaction to the steps reach the screen before it is checked that
    // nothing has been run yet: only last_keys may start a command.
    session.Settle(100ms);
    EXPECT_FALSE(install.dir.Exists("commands.log"));
    session.Type(walk.last_keys);
    EXPECT_EQ(session.WaitForExit(), 0);
    // The driver's line and then the interpreter's cls, as logged by the installation, in that
    // order.
    EXPECT_EQ(ReadCommandLines(install.dir), walk.lines);
    // The bells come from the whole run, steps included: "batch, then speed" and "batch Esc"
    // expect 3, "single by S" 0.
    EXPECT_EQ(session.bells(), walk.bells);
    EXPECT_EQ(session.ScreenText(), std::string(24, '\n'));  // the interpreter's cls cleared it
    // Whatever the menus did to the cursor, it is shown again once the run has ended.
    EXPECT_TRUE(session.cursor_visible());
  }
}

TEST(Menus, KeysTypedAheadAreTakenInOrder) {
  Installation install;
  PtySession session(install.Options());
  ASSERT_TRUE(ShowsMenu(session, "TTYPE.BSV"));
  // All nine bytes reach the terminal before the program reads past the first, so each key must be
  // taken in turn and none lost while screens are drawn between them.
  session.Type("Bx1A.ZIP\r");  // all at once, before the next menu is drawn
  EXPECT_EQ(session.WaitForExit(), 0);
  EXPECT_EQ(ReadCommandLines(install.dir), (std::vector<std::string>{"lynx s /2 /s A.ZIP", "cls"}));
}

// With "B" the prompt is written over the batch screen as it stands; with "9" it comes on a
// cleared screen, as the row checks below show.
TEST(Menus, APromptStandsOverTheBatchScreenOrOnACleanOne) {
  for (const char* key : {"B", "9"}) {
    SCOPED_TRACE(key);
    Installation install;
    // 80 '=' fill row 1 exactly, so "second row" starts on row 2.
    install.dir.Write("batch.bsv", ScreenImageFile(std::string(80, '=') + "second row"));
    PtySession session(install.Options());
    session.Type("B");
    ASSERT_TRUE(session.WaitForText("second row"));
    session.Type(key);
    // rfind at position 0 is a prefix test: row 1 begins with the prompt.
    ASSERT_TRUE(session.WaitFor([&] { return session.RowText(1).rfind("Filename(s)?", 0) == 0; }));
    session.Type("A.ZIP");
    ASSERT_TRUE(session.WaitForText("Filename(s)? A.ZIP"));
    if (std::string(key) == "B") {
      // "Filename(s)? A.ZIP" is 18 characters; with the 62 '=' left from the image that makes the
      // 80 columns, so the prompt overwrote only the cells it wrote.
      EXPECT_EQ(session.RowText(1), "Filename(s)? A.ZIP" + std::string(62, '='));
      EXPECT_EQ(session.RowText(2), "second row");
    } else {
      EXPECT_EQ(session.RowText(1), "Filename(s)? A.ZIP");
      EXPECT_EQ(session.RowText(2), "");
    }
    EXPECT_EQ(session.cursor_row(), 1);
    // The cursor stands just after the 18 characters typed and shown: row 1, column 19.
    EXPECT_EQ(session.cursor_column(), 19);
    session.Type("\r");
    EXPECT_EQ(session.WaitForExit(), 0);
  }
}

TEST(Menus, RefusedAnswerIsRedoneFromStart) {
  Installation install;
  PtySession session(install.Options());
  session.Type("B9");
  ASSERT_TRUE(session.WaitForText("Filename(s)?"));
  // The unquoted comma makes the answer refused; the same text in quotes is then taken whole,
  // commas included, as the logged line shows.
  session.Type("a.zip,b.zip\r");
  ASSERT_TRUE(session.WaitForText("Redo from start"));
  EXPECT_EQ(session.RowText(1), "Filename(s)? a.zip,b.zip");
  EXPECT_EQ(session.RowText(2), "");
  EXPECT_EQ(session.RowText(3), "Redo from start");
  // The prompt comes again on row 4, below the refusal, rather than on a cleared screen.
  ASSERT_TRUE(session.WaitFor([&] { return session.RowText(4) == "Filename(s)?"; }));
  session.Type("\"a.zip,b.zip\"\r");
  EXPECT_EQ(session.WaitForExit(), 0);
  EXPECT_EQ(ReadCommandLines(install.dir),
            (std::vector<std::string>{"dsz port 2 sz a.zip,b.zip", "cls"}));
}

TEST(Menus, CtrlCAtAPromptBreaksTheRun) {
  Installation install;
  PtySession session(install.Options());
  session.Type("S");
  ASSERT_TRUE(session.WaitForText("single.bsv"));
  session.Type("b");
  ASSERT_TRUE(session.WaitForText("Filename?"));
  session.Type("FOO.ZIP");
  ASSERT_TRUE(session.WaitForText("FOO.ZIP"));
  // The cursor is moved back before the break, so the row check below shows where *Break* lands.
  session.Type("\x1b[D\x1b[D\x03");  // the cursor back two places, then Ctrl-C
  ASSERT_TRUE(session.WaitForText("Hit any key to return to system"));
  // *Break* follows the whole answer, not the cursor two places back.
  EXPECT_EQ(session.RowText(1), "Filename? FOO.ZIP*Break*");
  EXPECT_EQ(session.RowText(2), "Hit any key to return to system");
  // Long enough to show the program stays at its key prompt rather than ending on its own.
  session.Settle(400ms);
  session.Type("k");
  EXPECT_EQ(session.WaitForExit(), 130);
  // A break at the prompt runs neither the interpreter nor any driver.
  EXPECT_FALSE(install.dir.Exists("commands.log"));
  EXPECT_FALSE(install.dir.Exists("drivers.log"));
}

// With param.dat removed the program fails before any menu: the screen is cleared, the report
// stands on row 2 and the program waits for a key.
TEST(Menus, MissingParamDatIsReportedOnTheClearedScreenUntilAKey) {
  Installation install;
  ::unlink((install.dir / "param.dat").c_str());
  PtySession session(install.Options());
  ASSERT_TRUE(session.WaitForText("Hit any key to return to system"));
  EXPECT_EQ(session.RowText(1), "");
  std::string report = session.RowText(2);
  EXPECT_EQ(report.substr(0, 45), "File not found in module ZOLMAR   at address ");
  // 45 characters of fixed text and 9 of address make the 54.
  EXPECT_EQ(report.size(), 54u);
  EXPECT_EQ(session.RowText(3), "");
  EXPECT_EQ(session.RowText(4), "Hit any key to return to system");
  session.Settle(500ms);
  EXPECT_TRUE(session.running());  // it waits for a key
  session.Type("k");
  EXPECT_EQ(session.WaitForExit(), 53);
  // After the key the cursor rests on row 5, below the last line written.
  EXPECT_EQ(session.cursor_row(), 5);
  EXPECT_TRUE(session.cursor_visible());
}

TEST(Menus, WithOutputRedirectedAFailureWritesItsReportThereAndDoesNotWait) {
  Installation install;
  ::unlink((install.dir / "param.dat").c_str());
  RunOptions options = install.Options();
  options.program = "/bin/sh";
  // sh gives "$0" the value kZolmar and execs it with standard output sent to out.txt, while
  // standard input stays the pseudo-terminal.
  options.args = {"-c", "exec \"$0\" > out.txt", kZolmar};
  PtySession session(options);
  EXPECT_EQ(session.WaitForExit(), 53);
  std::string out = install.dir.Read("out.txt");
  // With output redirected the report opens with CR LF; 2 + 45 bytes are fixed text, the address
  // takes 9 and a closing CR LF brings it to 58.
  EXPECT_EQ(out.substr(0, 47), "\r\nFile not found in module ZOLMAR   at address ");
  EXPECT_EQ(out.size(), 58u);
  EXPECT_EQ(out.substr(56), "\r\n");
  // Nothing goes to the terminal and no key is awaited: the run has already ended with 53.
  EXPECT_EQ(session.ScreenText().find("Hit any key"), std::string::npos);
}

}  // namespace
}  // namespace zolmar::e2e
