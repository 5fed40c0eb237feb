// Faults from outside: signals at a prompt and while a command runs, files and directories the
// program may not read, a working directory that vanished, and what a command leaves behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness/installation.h"

namespace zolmar::e2e {
namespace {

// Checks from outside that zolmar puts the terminal back and reports faults it did not cause. It
// covers SIGTERM and SIGHUP at a prompt and during a command, a standard output whose reader is
// gone, files or a working directory that user nobody may not read, a working directory removed
// before start, and a prompt after output that filled the screen. Each case builds its own
// Installation and runs the program through PtySession or RunRedirected. It then compares the
// terminal mode with FreshMode(), the exit code, the screen rows and the command lines the
// recording interpreter logged.
TEST(Faults, TerminalIsPutBackAfterASignalAtAPromptAndDuringACommand) {
  const std::string fresh = FreshMode();
  // Each signal is sent twice, once while a half-typed answer sits at a prompt and once while a
  // command runs; 128 + signal is how DecodeStatus reports a death by signal, e.g. 128 + 15 = 143
  // for SIGTERM.
  for (int signal_number : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    {
      Installation install;
      PtySession session(install.Options());
      session.Type("B9");
      ASSERT_TRUE(session.WaitForText("Filename(s)?"));
      session.Type("half typed");
      ASSERT_TRUE(session.WaitForText("half typed"));
      session.Signal(signal_number);
      EXPECT_EQ(session.WaitForExit(), 128 + signal_number);
      EXPECT_EQ(ModeString(session.Mode()), fresh);
      EXPECT_TRUE(session.cursor_visible());
    }
    {
      Installation install;
      // The stub driver prints a line to wait for and then stays alive through exec sleep 30, so
      // the signal arrives while the command is still running.
      install.dir.Write("bin/lynx", "#!/bin/sh\necho driver running\nexec sleep 30\n", 0755);
      PtySession session(install.Options());
      session.Type("B0");
      ASSERT_TRUE(session.WaitForText("driver running"));
      session.Signal(signal_number);
      EXPECT_EQ(session.WaitForExit(), 128 + signal_number);
      EXPECT_EQ(ModeString(session.Mode()), fresh);
      EXPECT_TRUE(session.cursor_visible());
    }
  }
}

TEST(Faults, AStandardOutputNobodyReadsDoesNotLeaveTheTerminalRaw) {
  Installation install;
  RunOptions options = install.Options();
  options.program = "/bin/sh";
  // "$0" is kZolmar: its output goes into true, which exits without reading, and $? after a
  // pipeline is the status of its last command, so "ended 0" shows only that the shell went on,
  // not how zolmar ended.
  options.args = {"-c", "\"$0\" | true; echo \"ended $?\"", kZolmar};
  PtySession session(options);
  ASSERT_TRUE(session.WaitForText("TTYPE.BSV"));
  session.Settle(100ms);  // the reader of the pipe is gone
  session.Type("B0");     // the beeps go to the closed pipe
  // This is the shell's exit code after its echo, not zolmar's.
  EXPECT_EQ(session.WaitForExit(), 0);
  EXPECT_NE(session.ScreenText().find("ended 0"), std::string::npos) << session.ScreenText();
  EXPECT_EQ(ModeString(session.Mode()), FreshMode());
  // The logged lines show that B0 still ran the driver and cls although nobody read what zolmar
  // wrote.
  EXPECT_EQ(ReadCommandLines(install.dir),
            (std::vector<std::string>{"lynx r /2 /s C:\\IN\\", "cls"}));
}

TEST(Faults, FilesAndDirectoriesThatMayNotBeReadGiveTheirReports) {
  struct Case {
    const char* name;
    const char* file;       // made unreadable, when not empty
    bool closed_directory;  // the working directory itself may not be entered
    int exit_code;
  };
  const std::vector<Case> cases = {
      {"param.dat", "param.dat", false, 75},
      {"screen image", "batch.bsv", false, 75},
      {"working directory", "", true, 75},
  };
  // The user nobody may not reach the build tree: it runs a copy of the program.
  TempDir programs;
  ::chmod(programs.path().c_str(), 0755);
  // mkdtemp makes the directory mode 0700, hence the chmod to 0755 above, so that nobody can reach
  // and run this copy.
  std::filesystem::copy_file(kZolmar, programs / "zolmar");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installation install;
    ::chmod(install.dir.path().c_str(), c.closed_directory ? 0 : 0755);
    // The working-directory case names no file and skips this chmod.
    if (*c.file) ::chmod((install.dir / c.file).c_str(), 0);
    RunOptions options = install.Options();
    options.program = programs / "zolmar";
    // The child drops to group and user 65534 before exec, so the permissions taken away above
    // apply to it.
    options.as_nobody = true;
    RedirectedRun run = RunRedirected(options, "B0");
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
    EXPECT_NE(run.out.find("Path/File access error in module ZOLMAR"), std::string::npos);
  }
}

TEST(Faults, AVanishedWorkingDirectoryIsPathNotFound) {
  Installation install;
  install.dir.MakeDirectory("gone");
  RunOptions options = install.Options();
  options.program = "/bin/sh";
  // The shell enters gone and removes it from inside, so zolmar starts in a directory that no
  // longer exists; exec keeps the same process, so the exit code is zolmar's own.
  options.args = {"-c", "cd gone && rmdir ../gone && exec \"$0\"", kZolmar};
  RedirectedRun run = RunRedirected(options, "");
  EXPECT_EQ(run.exit_code, 76);
  EXPECT_NE(run.out.find("Path not found in module ZOLMAR"), std::string::npos);
}

TEST(Faults, APromptAfterACommandEndingOnTheBottomRowStartsOnRow24) {
  Installation install;
  PrepareCopyModeSend(install);
  RunOptions options = install.Options();
  // With run_lines true each command first prints 30 lines and then runs through the stub shell,
  // so the output scrolls past the 24 rows.
  options.env["COMSPEC"] = WriteRecordingInterpreter(
      install.dir, true, "i=0; while [ $i -lt 30 ]; do i=$((i+1)); echo \"output $i\"; done\n");
  PtySession session(options);
  ASSERT_TRUE(session.WaitForText("TTYPE.BSV"));
  session.Type("B9");
  ASSERT_TRUE(session.WaitForText("upload?"));
  EXPECT_EQ(session.RowText(1), "What is the pathname for the files you wish to upload??");
  session.Type("up\r");
  // Rows count from 1: after the scroll, "output 30" is on row 22, the copy message on row 23, and
  // the prompt must start on the bottom row 24.
  ASSERT_TRUE(session.WaitFor([&] { return session.RowText(24) == "Filename(s)?"; }))
      << session.ScreenText();
  EXPECT_EQ(session.RowText(23), "        1 file(s) copied.");
  EXPECT_EQ(session.RowText(22), "output 30");
  session.Type("A.ZIP\r");
  EXPECT_EQ(session.WaitForExit(), 0);
  EXPECT_EQ(ReadCommandLines(install.dir),
            (std::vector<std::string>{"copy dsz.com up", "dsz port 2 sz A.ZIP"}));
  // The copy-mode finish clears the screen itself after three beeps: no "cls" ran.
  EXPECT_EQ(session.bells(), 3);
  // Twenty-four newlines and nothing else means every row of the screen is blank.
  EXPECT_EQ(session.ScreenText(), std::string(24, '\n'));
  EXPECT_EQ(session.cursor_row(), 1);
  EXPECT_FALSE(install.dir.Exists("up/dsz.com"));
}

}  // namespace
}  // namespace zolmar::e2e
