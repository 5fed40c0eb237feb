// The menus and the transfer choices on fakes: which command lines run, in which order, with
// which beeps and clears, for every menu path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/screen_image.h"
#include "fakes/fake_run.h"

namespace zolmar {
namespace {

// The screen files MenuRun places in /home beside param.dat. Each fake screen shows its own name
// in its top row.
const std::vector<std::string> kScreens = {"TTYPE.BSV", "single.bsv", "batch.bsv", "rate.bsv",
                                           "recovr.bsv"};

// Each screen shows its own name in the top row, so a test can tell which menu is up.
std::string ScreenShowing(const std::string& name) {
  // Every character of the name is followed by the same second byte, so the top row reads as the
  // name itself; for example, "batch.bsv" fills the first nine cells.
  std::string cells;
  for (char c : name) {
    cells += c;
    cells += '\x1f';
  }
  return MakeScreenImage(cells);
}

// param.dat in /home, the current directory, and the five screens beside it.
class MenuRun : public testing::FakeRun {
 public:
  // The default param.dat gives port "2", receive path "C:\IN\", answer "YES", home "/home" and
  // receive directory "/rx". The expected command lines take the port and receive path from it, as
  // in "jmodem s" + "2" + "FOO.ZIP".
  explicit MenuRun(std::string param = "2\r\nC:\\IN\\\r\nYES\r\n/home\r\n/rx\r\n") {
    fs.AddDirectory("/home");
    fs.AddDirectory("/rx");
    fs.current_directory = "/home";
    fs.AddFile("/home/param.dat", std::move(param));
    for (const auto& name : kScreens) fs.AddFile("/home/" + name, ScreenShowing(name));
  }
};

// Three BEL events that many expected logs place between a transfer command and its "cls". A menu
// left with Esc logs them on their own.
const std::vector<std::string> kBeeps = {"BEL", "BEL", "BEL"};

// Appends b to a copy of a, so the shared kBeeps and cls vectors are never changed.
std::vector<std::string> Then(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct PathCase {
  const char* keys;
  std::vector<std::string> events;
};

// jmodem, cmodem and recovery choices log only their command and "cls", while every other transfer
// logs three BEL events between the two. A digit after a speed choice picks 1200, 2400 or 9600, so
// "B22" gives "speed 2400".
TEST(MenusTest, EveryPathRunsItsCommandLineAndFinish) {
  const std::vector<std::string> cls = {"run cls"};
  const std::vector<PathCase> cases = {
      // SingleFileMenu, reached by "S", "s" and Esc alike.
      {"SbFOO.ZIP\r", {"run jmodem s2FOO.ZIP", "run cls"}},
      {"sBFOO.ZIP\r", {"run jmodem s2FOO.ZIP", "run cls"}},
      {"\x1b"
       "aFOO.ZIP\r",
       {"run jmodem r2C:\\IN\\FOO.ZIP", "run cls"}},
      {"SAFOO.ZIP\r", {"run jmodem r2C:\\IN\\FOO.ZIP", "run cls"}},
      {"S\x1b", Then(kBeeps, cls)},
      {"Sd1X\r", Then({"run superk p2 s1200 m ss f X"}, Then(kBeeps, cls))},
      {"SD2X\r", Then({"run superk p2 s2400 m ss f X"}, Then(kBeeps, cls))},
      {"Sc3FOO.ZIP\r", Then({"run superk p2 s9600 m rs f C:\\IN\\FOO.ZIP"}, Then(kBeeps, cls))},
      {"SC1F\r", Then({"run superk p2 s1200 m rs f C:\\IN\\F"}, Then(kBeeps, cls))},
      {"Sd\x1b", Then(kBeeps, cls)},
      // BatchMenu.
      {"B0", Then({"run lynx r /2 /s C:\\IN\\"}, Then(kBeeps, cls))},
      {"b1A B\r", Then({"run lynx s /2 /s A B"}, Then(kBeeps, cls))},
      {"B22", Then({"run mlink16 port2 speed 2400 rm C:\\IN\\"}, Then(kBeeps, cls))},
      {"B31X\r", Then({"run mlink16 port2 speed 1200 sm X"}, Then(kBeeps, cls))},
      {"B43", Then({"run superk p2 s9600 m rsb f C:\\IN\\"}, Then(kBeeps, cls))},
      {"B51X\r", Then({"run superk p2 s1200 m ssb f X"}, Then(kBeeps, cls))},
      {"B62", Then({"run superk p2 s2400 m rjb f C:\\IN\\"}, Then(kBeeps, cls))},
      {"B73X\r", Then({"run superk p2 s9600 m sjb f X"}, Then(kBeeps, cls))},
      {"B8", Then({"run dsz port 2 rz C:\\IN\\"}, Then(kBeeps, cls))},
      {"B9\r", Then({"run dsz port 2 sz "}, Then(kBeeps, cls))},
      {"BA", {"run cmodem /port=2 /rx C:\\IN\\", "run cls"}},
      {"Ba", {"run cmodem /port=2 /rx C:\\IN\\", "run cls"}},
      {"BBX Y\r", {"run cmodem /port=2 /tx X Y", "run cls"}},
      {"BbX\r", {"run cmodem /port=2 /tx X", "run cls"}},
      {"BC", Then({"run dsz port 2 rb -g C:\\IN\\"}, Then(kBeeps, cls))},
      {"Bc", Then({"run dsz port 2 rb -g C:\\IN\\"}, Then(kBeeps, cls))},
      {"BDX\r", Then({"run dsz port 2 sb X"}, Then(kBeeps, cls))},
      {"BdX\r", Then({"run dsz port 2 sb X"}, Then(kBeeps, cls))},
      {"B\x1b", Then(kBeeps, cls)},
      {"B2\x1b", Then(kBeeps, cls)},
      // RecoveryMenu.
      {"F1", {"run lynx r /2 /r /s C:\\IN\\", "run cls"}},
      {"f2", {"run dsz port 2 rz -r C:\\IN\\", "run cls"}},
      {"F\x1b", Then(kBeeps, cls)},
      // Keys a menu does not list change nothing.
      {"xS9zb\r", {"run jmodem s2", "run cls"}},
      {"BS0", Then({"run lynx r /2 /s C:\\IN\\"}, Then(kBeeps, cls))},
      {"F3s1", {"run lynx r /2 /r /s C:\\IN\\", "run cls"}},
      {"B2x02", Then({"run mlink16 port2 speed 2400 rm C:\\IN\\"}, Then(kBeeps, cls))},
  };
  // A fresh MenuRun per case, so the files, screen and log from one key sequence never reach the
  // next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    MenuRun run;
    EXPECT_EQ(run.Play(c.keys), 0);
    EXPECT_EQ(run.log, c.events);
  }
}

// Neither two-byte key, whose first byte is NUL, acts as a choice in the main or single-file menu.
// So "S", "B", "F" and Enter alone decide the line: "jmodem s" + port "2" + answer "F".
// runner.lines holds lines without the "run " prefix the log adds.
TEST(MenusTest, ExtendedKeysMatchNoMenuKey) {
  MenuRun run;
  testing::ScriptedKeyboard keyboard(
      {std::string("\0;", 2), "", "S", std::string("\0\x30", 2), "B", "F", "\r"});
  EXPECT_EQ(run.Play(keyboard), 0);
  EXPECT_EQ(run.runner.lines, (std::vector<std::string>{"jmodem s2F", "cls"}));
}

TEST(MenusTest, ShowsEachMenuOnAClearedScreen) {
  MenuRun run;
  // Records ten cells of row 1 each time a command other than "cls" starts. The command's own run
  // event comes first, so the record sits at index 1. Blank cells show the menu screen was cleared
  // before the command ran.
  run.runner.on_run = [&](std::string_view line, std::source_location) {
    if (line != "cls") run.log.push_back("screen " + run.screen.RowText(1).substr(0, 10));
  };
  EXPECT_EQ(run.Play("B22"), 0);
  // The command runs on the screen its choice cleared.
  EXPECT_EQ(run.log.at(1), "screen           ");
}

// With redirected input the keys end while the batch menu waits. The run returns 0 with no
// command, beep or output, and batch.bsv stays on screen.
TEST(MenusTest, RedirectedInputEndingAtAMenuEndsTheRunQuietly) {
  MenuRun run;
  EXPECT_EQ(run.Play("B", /*redirected=*/true), 0);
  EXPECT_TRUE(run.log.empty());
  EXPECT_EQ(run.screen.RowText(1).substr(0, 9), "batch.bsv");
  EXPECT_EQ(run.output, "");
}

// A command line of 124 bytes runs and one of 125 fails. "jmodem s" is 8 bytes and the port "2"
// one more, so the answer is length - 9 bytes: 115 for 124.
TEST(MenusTest, ACommandLineOver124BytesFailsBeforeAnythingRuns) {
  for (std::size_t length : {124u, 125u}) {
    SCOPED_TRACE(length);
    MenuRun run;
    // "jmodem s" + "2" + answer
    std::string answer(length - 9, 'x');
    int code = run.Play("Sb" + answer + "\r");
    if (length == 124) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(run.runner.lines.at(0).size(), 124u);
    } else {
      EXPECT_EQ(code, kIllegalFunctionCall);
      EXPECT_TRUE(run.runner.lines.empty());
      EXPECT_NE(run.output.find("Illegal function call in module ZOLMAR   at address "),
                std::string::npos);
    }
  }
}

// A failure raised inside the runner ends Play with that error number as its result. It stops
// before the beeps and "cls" that "B0" otherwise logs.
TEST(MenusTest, AFailedInterpreterStartEndsTheRunWithItsReport) {
  MenuRun run;
  run.runner.on_run = [](std::string_view, std::source_location where) {
    Fail(kIllegalFunctionCall, where);
  };
  EXPECT_EQ(run.Play("B0"), kIllegalFunctionCall);
  EXPECT_EQ(run.log, (std::vector<std::string>{"run lynx r /2 /s C:\\IN\\"}));  // no beeps, no cls
}

TEST(MenusTest, ACommandLeavingTheCursorOnRow25ScrollsTheWindow) {
  MenuRun run;
  run.runner.on_run = [&](std::string_view line, std::source_location) {
    // Cleared first, so the "cls" run that follows carries no cursor position from the transfer
    // command.
    run.screen.cursor_after_command.reset();
    if (line == "cls") return;
    // The transfer command leaves its cursor on row 25, column 7, after writing on row 2. The
    // window must scroll up one row, so "second row" moves to row 1 and the cursor ends at row 24,
    // column 1.
    run.screen.cursor_after_command = std::make_pair(25, 7);
    run.screen.MoveCursor(2, 1);
    run.screen.WriteText("second row");
  };
  EXPECT_EQ(run.Play("BA"), 0);
  EXPECT_EQ(run.screen.RowText(1).substr(0, 10), "second row");
  EXPECT_EQ(run.screen.cursor_row(), 24);
  EXPECT_EQ(run.screen.cursor_column(), 1);
}

// One start failure: the param.dat text, a screen file whose open fails, and the error number the
// run must end with.
struct FailureCase {
  const char* name;
  std::string param;  // empty: no param.dat at all
  std::string missing_screen;
  ErrorNumber error;
};

TEST(MenusTest, StartFailuresEndWithTheirReport) {
  const std::vector<FailureCase> cases = {
      {"no param.dat", "", "", kFileNotFound},
      {"short param.dat", "1,2,3\r\n", "", kInputPastEndOfFile},
      {"no TTYPE.BSV", "1,2,3,4,5", "TTYPE.BSV", kFileNotFound},
      {"no batch.bsv", "1,2,3,4,5", "batch.bsv", kFileNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With no param text a valid file is still written, and FailOpen then makes opening it fail.
    // The failure therefore comes from the open and not from the content.
    MenuRun run(c.param.empty() ? "1,2,3,4,5" : c.param);
    if (c.param.empty()) run.fs.FailOpen("/home/param.dat", kFileNotFound);
    if (!c.missing_screen.empty()) run.fs.FailOpen("/home/" + c.missing_screen, kFileNotFound);
    // No case reaches a command. "1,2,3\r\n" supplies three of the five values, and every report
    // starts with CR LF and names the message for its error number.
    EXPECT_EQ(run.Play("B0"), c.error);
    EXPECT_TRUE(run.runner.lines.empty());
    EXPECT_EQ(run.output.substr(0, 2), "\r\n");
    EXPECT_NE(run.output.find(std::string(MessageFor(c.error)) + " in module ZOLMAR   at address "),
              std::string::npos);
  }
}

// Gives the key that ends the key prompt only once the keys typed before it are thrown away.
class KeyAfterDiscard : public testing::ScriptedKeyboard {
 public:
  // Adds the key only after the discard. The prompt that ends the run can read "k" only once the
  // text typed during the pause is thrown away, and remaining() of 0 shows it was read.
  void DiscardTypeAhead() override {
    ScriptedKeyboard::DiscardTypeAhead();
    Add("k");
  }
};

TEST(MenusTest, FailureReportOnTheTerminalWaitsForAKey) {
  MenuRun run;
  run.fs.FailOpen("/home/param.dat", kFileNotFound);
  // Both streams count as a terminal, so the report is drawn on the screen and nothing goes to the
  // output stream: row 1 blank, message on row 2, blank row 3, key prompt on row 4, cursor on row
  // 5.
  run.streams.input_is_terminal = true;
  run.streams.output_is_terminal = true;
  KeyAfterDiscard keyboard;
  // The pause hook types text into the keyboard, which the run must discard before it waits for a
  // key.
  run.streams.pause = [&] { keyboard.Type("typed during the pause"); };
  EXPECT_EQ(run.Play(keyboard), kFileNotFound);
  EXPECT_EQ(keyboard.discards(), 1);
  EXPECT_EQ(keyboard.remaining(), 0u);
  EXPECT_EQ(run.screen.RowText(1), std::string(80, ' '));
  EXPECT_EQ(run.screen.RowText(2).substr(0, 45), "File not found in module ZOLMAR   at address ");
  EXPECT_EQ(run.screen.RowText(3), std::string(80, ' '));
  EXPECT_EQ(run.screen.RowText(4).substr(0, 32), "Hit any key to return to system ");
  EXPECT_EQ(run.screen.cursor_row(), 5);
  EXPECT_EQ(run.output, "");
}

}  // namespace
}  // namespace zolmar
