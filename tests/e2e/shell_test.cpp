// zolmar-shell run for real, with redirected output, in a directory of its own and with stub
// programs on PATH: what programs receive, what the built-ins do, and the exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "harness/harness.h"

namespace zolmar::e2e {
namespace {

// Stub programs: "record" prints each argument in brackets; "status N" exits with N;
// "killed" ends by SIGTERM; "upper" turns its input into capitals.
void WriteStubs(const TempDir& dir) {
  dir.Write("bin/record", "#!/bin/sh\nprintf '[%s]' \"$@\"\nprintf '\\n'\n", 0755);
  dir.Write("bin/status", "#!/bin/sh\nexit \"$1\"\n", 0755);
  dir.Write("bin/killed", "#!/bin/sh\nkill -TERM $$\n", 0755);
  dir.Write("bin/upper", "#!/bin/sh\nexec tr a-z A-Z\n", 0755);
}

RedirectedRun Shell(const TempDir& dir, const std::string& line, const std::string& option = "/C") {
  RunOptions options;
  options.program = kZolmarShell;
  options.args = {option, line};
  options.directory = dir.path();
  options.env["PATH"] = dir.path() + "/bin:/usr/bin:/bin";
  return RunRedirected(options, "");
}

struct LineCase {
  const char* name;
  std::string line;
  std::string out;
  int exit_code;
};

const LineCase kLines[] = {
    {"shell characters reach the program plainly",
     "record a;b & $(touch made) `touch made` $HOME * ? ~ \"q r\" 'x' && c:\\dir\\",
     "[a;b][&][$(touch][made)][`touch][made`][$HOME][*][?][~][\"q][r\"]['x'][&&][c:\\dir\\]\n", 0},
    {"bytes that are not ASCII pass unchanged", "record \xc3\xa9t\xc3\xa9 \x82",
     "[\xc3\xa9t\xc3\xa9][\x82]\n", 0},
    {"a program found regardless of case", "RECORD x", "[x]\n", 0},
    {"a program by path with backslashes", "bin\\record y", "[y]\n", 0},
    {"not found", "nosuchdriver port 1", "Bad command or file name\n", 1},
    {"not a path either", "bin\\nosuch", "Bad command or file name\n", 1},
    {"the exit status passes", "status 7", "", 7},
    {"success passes", "status 0", "", 0},
    {"a signal as 128 + its number", "killed", "", 143},
    {"a pipe is a plain word", "status 3 | status 0", "", 3},
    {"redirection and pipe characters reach the program", "record a | upper >out <in >>log x|y",
     "[a][|][upper][>out][<in][>>log][x|y]\n", 0},
    {"echo prints them", "echo piped | upper >out", "piped | upper >out\n", 0},
    {"echo as typed", "ECHO  a  b", " a  b\n", 0},
    {"echo alone", "echo", "ECHO is on.\n", 0},
    {"empty line from echo.", "echo.", "\n", 0},
    {"cls homes and clears", "cls", "\x1b[H\x1b[2J", 0},
    {"a lone operator is a program name", ">made", "Bad command or file name\n", 1},
    {"blank line", "   ", "", 0},
};

TEST(Shell, RunsLines) {
  TempDir dir;
  WriteStubs(dir);
  for (const LineCase& c : kLines) {
    SCOPED_TRACE(c.name);
    RedirectedRun run = Shell(dir, c.line);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.exit_code, c.exit_code);
  }
  // Nothing was run by another shell, and nothing was redirected.
  for (const char* name : {"made", "out", "in", "log"}) EXPECT_FALSE(dir.Exists(name)) << name;
}

TEST(Shell, ArgumentsAndSwitch) {
  TempDir dir;
  WriteStubs(dir);
  RunOptions none;
  none.program = kZolmarShell;
  RedirectedRun run = RunRedirected(none, "");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(Shell(dir, "status 4", "/c").exit_code, 4);
}

TEST(Shell, CopiesMixedCaseSources) {
  TempDir dir;
  dir.Write("home/DSZ.COM", "driver", 0755);
  dir.MakeDirectory("recv");
  struct Case {
    std::string line;
    std::string out;
    int exit_code;
    std::string made;  // holds "driver" afterwards
  };
  const Case cases[] = {
      {"copy home\\dsz.com RECV", "        1 file(s) copied.\n", 0, "recv/DSZ.COM"},
      {"COPY Home\\Dsz.Com recv\\new.com", "        1 file(s) copied.\n", 0, "recv/new.com"},
      {"copy home\\\\dsz.com " + dir.path() + "/recv/abs.com", "        1 file(s) copied.\n", 0,
       "recv/abs.com"},
      {"copy home\\missing.com recv", "File not found - home\\missing.com\n", 1, "home/DSZ.COM"},
      {"copy home\\dsz.com home", "File cannot be copied onto itself\n", 1, "home/DSZ.COM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    RedirectedRun run = Shell(dir, c.line);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(dir.Read(c.made), "driver");
  }
  EXPECT_FALSE(dir.Exists("recv/missing.com"));
}

// The copy-mode round: copy the driver into the target, and delete the copy under another case.
TEST(Shell, CopyThenDeleteInTheTarget) {
  TempDir dir;
  dir.Write("dsz.com", "driver");
  dir.MakeDirectory("upload");
  EXPECT_EQ(Shell(dir, "copy dsz.com upload").exit_code, 0);
  EXPECT_TRUE(dir.Exists("upload/dsz.com"));
  RedirectedRun del = Shell(dir, "del UPLOAD\\DSZ.COM");
  EXPECT_EQ(del.out, "");
  EXPECT_EQ(del.exit_code, 0);
  EXPECT_FALSE(dir.Exists("upload/dsz.com"));
  EXPECT_TRUE(dir.Exists("dsz.com"));
}

// Ctrl-C reaches the running program, and the interpreter outlives it to report how it ended.
TEST(Shell, ReportsTheProgramsStatusAfterCtrlC) {
  TempDir dir;
  dir.Write("bin/waiter", "#!/bin/sh\ntrap 'exit 5' INT\necho ready\nread line\nexit 9\n", 0755);
  RunOptions options;
  options.program = kZolmarShell;
  options.args = {"/C", "waiter"};
  options.directory = dir.path();
  options.env["PATH"] = dir.path() + "/bin:/usr/bin:/bin";
  PtySession session(options);
  ASSERT_TRUE(session.WaitForText("ready"));
  session.Type("\x03");
  EXPECT_EQ(session.WaitForExit(), 5);
}

// Runs the interpreter through /bin/sh, which first applies the given setup (a redirection, a
// limit); the shell only starts zolmar-shell, the line itself goes over as one argument.
RedirectedRun ShellAfter(const TempDir& dir, const std::string& setup, const std::string& line) {
  RunOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", setup + "\nexec \"$0\" /C \"$1\"", kZolmarShell, line};
  options.directory = dir.path();
  options.env["PATH"] = dir.path() + "/bin:/usr/bin:/bin";
  return RunRedirected(options, "");
}

TEST(Shell, OutputThatCannotBeWrittenFailsWithAMessage) {
  TempDir dir;
  dir.Write("notes.txt", "some text\n");
  dir.Write("source", "bytes");
  for (const char* line : {"echo hi", "cls", "type notes.txt", "cd", "copy source copy"}) {
    SCOPED_TRACE(line);
    RedirectedRun run = ShellAfter(dir, "exec >/dev/full", line);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("zolmar-shell: cannot write the output: No space left on device"),
              std::string::npos)
        << run.err;
  }
  EXPECT_EQ(ShellAfter(dir, "exec >/dev/full", "echo off").exit_code, 0);  // nothing to write
}

// A copy onto an existing file that fails part-way (here at the file size limit, as on a full
// disk) leaves the old file whole and no temporary file beside it.
TEST(Shell, AFailedCopyLeavesTheOldFileWhole) {
  TempDir dir;
  dir.Write("big.bin", std::string(256 * 1024, 'x'));
  dir.Write("out/old.txt", "the old contents\n", 0640);
  RedirectedRun run = ShellAfter(dir, "ulimit -f 64\ntrap '' XFSZ", "copy big.bin out\\old.txt");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "Write failure\n");
  const std::string old = dir.Read("out/old.txt");
  EXPECT_TRUE(old == "the old contents\n") << old.size() << " bytes";
  RunOptions ls;
  ls.program = "/bin/ls";
  ls.args = {"-A", dir.path() + "/out"};
  EXPECT_EQ(RunRedirected(ls, "").out, "old.txt\n");
}

// A replaced file keeps its owner; a user who may write a file but make none beside it still
// gets the copy written, into the file itself.
TEST(Shell, CopyOntoAnotherUsersFileKeepsItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  constexpr uid_t kNobody = 65534;
  constexpr gid_t kNogroup = 65534;
  TempDir programs;  // the user nobody may not reach the build tree: it runs a copy
  ::chmod(programs.path().c_str(), 0755);
  std::filesystem::copy_file(kZolmarShell, programs / "zolmar-shell");
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  dir.Write("source", "new bytes", 0644);
  dir.Write("theirs.txt", "old", 0640);
  ASSERT_EQ(::chown((dir / "theirs.txt").c_str(), kNobody, kNogroup), 0);
  dir.Write("shared.txt", "old", 0666);

  RedirectedRun as_root = Shell(dir, "copy source theirs.txt");
  EXPECT_EQ(as_root.out, "        1 file(s) copied.\n");
  struct stat info {};
  ASSERT_EQ(::stat((dir / "theirs.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kNobody);
  EXPECT_EQ(info.st_gid, kNogroup);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(dir.Read("theirs.txt"), "new bytes");

  RunOptions options;
  options.program = programs / "zolmar-shell";
  options.args = {"/C", "copy source shared.txt"};
  options.directory = dir.path();
  options.as_nobody = true;
  RedirectedRun as_nobody = RunRedirected(options, "");
  EXPECT_EQ(as_nobody.out, "        1 file(s) copied.\n") << as_nobody.err;
  EXPECT_EQ(dir.Read("shared.txt"), "new bytes");
  ASSERT_EQ(::stat((dir / "shared.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u);
}

}  // namespace
}  // namespace zolmar::e2e
