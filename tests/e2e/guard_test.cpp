// The terminal guard at the end of a run: a terminal that hangs up while the program waits for a
// key, modes a command leaves set, keys typed while a command runs, signals that end the program,
// and the command still running when the program is told to end.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <vterm.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/installation.h"

namespace zolmar::e2e {
namespace {

// Runs zolmar with SIGHUP ignored, as under nohup: a hang-up is then only the end of input.
RunOptions WithHangUpIgnored(RunOptions options) {
  options.args = {"-c", "trap '' HUP; exec \"$0\"", options.program};
  options.program = "/bin/sh";
  return options;
}

TEST(Guard, AHangUpWhileAKeyIsAwaitedEndsWithTheRunsExitCode) {
  struct Case {
    const char* name;
    bool param_file;
    std::string keys;  // typed at the menu, then at the prompt
    const char* waits_for;
    int exit_code;
  };
  const Case kCases[] = {
      {"the key prompt after a failure", false, "", "Hit any key", 53},
      {"the key prompt after a Break", true, "B9\x03", "Hit any key", 130},
      {"a prompt", true, "B9", "Filename(s)?", 62},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Installation install;
    if (!c.param_file) ::unlink((install.dir / "param.dat").c_str());
    PtySession session(WithHangUpIgnored(install.Options()));
    if (!c.keys.empty()) {
      ASSERT_TRUE(session.WaitForText("TTYPE.BSV")) << session.ScreenText();
      session.Type(c.keys);
    }
    ASSERT_TRUE(session.WaitForText(c.waits_for)) << session.ScreenText();
    session.Settle(100ms);
    session.HangUp();
    EXPECT_EQ(session.WaitForExit(), c.exit_code);
  }
}

// Whether the output leaves the DEC private mode set: the last CSI ? ... h or l naming it.
bool LeftSet(const std::string& output, int mode) {
  bool set = false;
  for (std::size_t at = output.find("\x1b[?"); at != std::string::npos;
       at = output.find("\x1b[?", at + 1)) {
    std::size_t end = output.find_first_not_of("0123456789;", at + 3);
    if (end == std::string::npos || (output[end] != 'h' && output[end] != 'l')) continue;
    std::string numbers = ";" + output.substr(at + 3, end - at - 3) + ";";
    if (numbers.find(";" + std::to_string(mode) + ";") != std::string::npos) {
      set = output[end] == 'h';
    }
  }
  return set;
}

// What a command may leave set: the alternate screen, the DEC line-drawing set as G0 and as G1
// shifted in, insert mode, a scroll region with origin mode, application cursor keys and keypad,
// mouse reports and bracketed paste, a reversed screen, newline mode and a blinking cursor.
constexpr char kModesACommandLeaves[] =
    "\x1b[?1049h\x1b(0\x1b)0\x0e\x1b[4h\x1b[3;20r\x1b[?6h\x1b[?1h\x1b=\x1b[?1000h\x1b[?2004h"
    "\x1b[?5h\x1b[20h\x1b[?12h";

std::string WriteModeSettingInterpreter(const TempDir& dir) {
  return WriteRecordingInterpreter(
      dir, true, "printf 'command text\\n'\nprintf '" + std::string(kModesACommandLeaves) + "'\n");
}

int RowStartingWith(const PtySession& session, std::string_view text) {
  for (int row = 1; row <= 25; ++row) {
    if (session.RowText(row).rfind(text, 0) == 0) return row;
  }
  return 0;
}

TEST(Guard, ModesACommandLeavesArePutBackForTheNextPromptAndAfterTheRun) {
  Installation install;
  PrepareCopyModeSend(install);
  RunOptions options = install.Options();
  options.env["COMSPEC"] = WriteModeSettingInterpreter(install.dir);
  PtySession session(options);
  ASSERT_TRUE(session.WaitForText("TTYPE.BSV"));
  session.Type("B9");
  ASSERT_TRUE(session.WaitForText("upload?"));
  session.Type("up\r");
  ASSERT_TRUE(session.WaitForText("Filename(s)?")) << session.ScreenText();
  session.Settle(100ms);

  // The command's first line came in the PC's colours, on the normal screen.
  int text_row = RowStartingWith(session, "command text");
  ASSERT_NE(text_row, 0) << session.ScreenText();
  EXPECT_EQ(session.CellAt(text_row, 1).fg_index, 7);
  EXPECT_EQ(session.CellAt(text_row, 1).bg_index, 0);
  EXPECT_FALSE(session.alternate_screen());
  EXPECT_FALSE(session.mouse_reporting());
  // The prompt is drawn in ASCII, over what was there rather than pushing it aside.
  int prompt_row = RowStartingWith(session, "Filename(s)?");
  ASSERT_NE(prompt_row, 0) << session.ScreenText();
  EXPECT_EQ(session.RowText(prompt_row), "Filename(s)?");
  // The keypad gives digits again, and a paste comes without brackets.
  session.PressKey(VTERM_KEY_KP_1);
  session.Paste("A.ZIP");
  ASSERT_TRUE(session.WaitFor([&] { return session.RowText(prompt_row) == "Filename(s)? 1A.ZIP"; }))
      << session.ScreenText();
  EXPECT_FALSE(LeftSet(session.output(), 1)) << "cursor keys";
  EXPECT_FALSE(LeftSet(session.output(), 2004)) << "bracketed paste";
  EXPECT_FALSE(LeftSet(session.output(), 5)) << "reversed screen";
  EXPECT_FALSE(LeftSet(session.output(), 12)) << "blinking cursor";
  EXPECT_GT(session.output().rfind("\x1b[20l"), session.output().rfind("\x1b[20h"))
      << "newline mode";
  session.Type("\r");
  EXPECT_EQ(session.WaitForExit(), 0);
  EXPECT_EQ(ReadCommandLines(install.dir),
            (std::vector<std::string>{"copy dsz.com up", "dsz port 2 sz 1A.ZIP"}));
  // The finish clears the whole screen and homes the cursor: no region or origin is left.
  EXPECT_EQ(session.ScreenText(), std::string(24, '\n'));
  EXPECT_EQ(session.cursor_row(), 1);
  EXPECT_EQ(session.cursor_column(), 1);
}

TEST(Guard, KeysTypedWhileACommandRunsComeAfterItAroundTheCursorAnswer) {
  Installation install;
  PrepareCopyModeSend(install);
  // The copy goes on once the test says so (or after five seconds).
  RunOptions options = install.Options();
  options.env["COMSPEC"] = WriteRecordingInterpreter(install.dir, true,
                                                     "i=0; while [ ! -e '" + install.dir.path() +
                                                         "/go' ] && [ $i -lt 500 ]; do\n" +
                                                         "  sleep 0.01; i=$((i+1)); done\n");
  PtySession session(options);
  ASSERT_TRUE(session.WaitForText("TTYPE.BSV"));
  session.Type("B9");
  ASSERT_TRUE(session.WaitForText("upload?"));
  session.Type("up\r");
  ASSERT_TRUE(session.WaitFor([&] { return install.dir.Exists("commands.log"); }));
  // Typed while the copy runs: the terminal holds the keys until the program reads them, in the
  // same read as its answer to the program's question for the cursor after the command.
  session.Type("A.ZIP");
  ASSERT_TRUE(session.WaitForText("A.ZIP"));  // the terminal's own echo while the command runs
  install.dir.Write("go", "");
  ASSERT_TRUE(session.WaitFor([&] { return RowStartingWith(session, "Filename(s)? A.ZIP") != 0; }))
      << session.ScreenText();
  int prompt_row = RowStartingWith(session, "Filename(s)? A.ZIP");
  // The prompt starts on the row after the command's last output, where the answer put it.
  EXPECT_EQ(session.RowText(prompt_row - 1), "A.ZIP        1 file(s) copied.")
      << session.ScreenText();
  session.Type("\r");
  EXPECT_EQ(session.WaitForExit(), 0);
  EXPECT_EQ(ReadCommandLines(install.dir),
            (std::vector<std::string>{"copy dsz.com up", "dsz port 2 sz A.ZIP"}));
}

TEST(Guard, EveryEndingSignalPutsTheTerminalBackAndEndsTheProgramByThatSignal) {
  const int kSignals[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
                          SIGPWR,  SIGSYS,  SIGABRT, SIGSEGV,   SIGBUS,  SIGFPE,  SIGILL};
  const std::string fresh = FreshMode();
  for (int signal_number : kSignals) {
    SCOPED_TRACE(::strsignal(signal_number));
    Installation install;
    RunOptions options = install.Options();
    // No core files; a sanitizer leaves the faults to the program's own handling.
    options.args = {"-c", "ulimit -c 0; exec \"$0\"", options.program};
    options.program = "/bin/sh";
    const char* sanitizer = ::getenv("ASAN_OPTIONS");
    options.env["ASAN_OPTIONS"] = std::string(sanitizer ? sanitizer : "") +
                                  ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0";
    PtySession session(options);
    ASSERT_TRUE(session.WaitForText("TTYPE.BSV")) << session.ScreenText();
    EXPECT_FALSE(session.cursor_visible());
    session.Signal(signal_number);
    EXPECT_EQ(session.WaitForExit(), 128 + signal_number);
    EXPECT_EQ(ModeString(session.Mode()), fresh);
    EXPECT_TRUE(session.cursor_visible());
  }
}

// The process is gone, or has ended and waits only to be collected.
bool Ended(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::size_t close = line.rfind(')');
  return close == std::string::npos || line.substr(close + 2, 1) == "Z";
}

pid_t ReadPid(const TempDir& dir, std::string_view name) {
  std::string text = dir.Read(name);
  return text.empty() ? 0 : static_cast<pid_t>(std::stol(text));
}

// The system call the process is blocked in (its number, as /proc tells), or -1.
long BlockedIn(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  in >> number;
  return number;
}

TEST(Guard, SigtermEndsTheProgramWhileTheTerminalTakesNoOutput) {
  Installation install;
  PtySession session(install.Options());
  ASSERT_TRUE(session.WaitForText("TTYPE.BSV"));
  // Nobody reads the terminal any more (a stalled connection): each resize draws the screen again,
  // until the terminal takes no more and the program waits in write().
  constexpr long kWrite = 1;
  auto stalled = std::chrono::steady_clock::now() + 20s;
  for (int round = 0; BlockedIn(session.pid()) != kWrite; ++round) {
    ASSERT_LT(std::chrono::steady_clock::now(), stalled) << "the program never waited to write";
    session.Resize(round % 2 ? 25 : 24, 80);
    std::this_thread::sleep_for(20ms);
  }
  session.Signal(SIGTERM);
  // Ended by the signal within the bounded time of its way out, without anything being read.
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (session.running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(session.running()) << "still running after SIGTERM";
  EXPECT_EQ(ModeString(session.Mode()), FreshMode()) << "the mode as found";
  EXPECT_EQ(session.WaitForExit(), 128 + SIGTERM);
}

TEST(Guard, TermOrHupWhileACommandRunsEndsTheCommandToo) {
  for (int signal_number : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(::strsignal(signal_number));
    Installation install;
    std::string interpreter = "#!/bin/sh\necho $$ > '" + install.dir.path() + "/shell.pid'\n";
    interpreter += "exec '" + StubDriverShell(install.dir) + "' \"$@\"\n";
    install.dir.Write("shell.sh", interpreter, 0755);
    // The driver leaves modes set, then sleeps until it is ended.
    install.dir.Write("bin/lynx",
                      "#!/bin/sh\necho $$ > '" + install.dir.path() + "/driver.pid'\n" +
                          "echo driver running\nprintf '" + kModesACommandLeaves +
                          "'\nexec sleep 30\n",
                      0755);
    RunOptions options = install.Options();
    options.env["COMSPEC"] = install.dir / "shell.sh";
    // zolmar runs under a shell that stays, as from a user's shell: the end of the session, which
    // would hang up everything left on the terminal, does not tidy up for it.
    options.args = {"-c", "\"$0\"; echo \"ended $?\"; exec sleep 30", options.program};
    options.program = "/bin/sh";
    PtySession session(options);
    ASSERT_TRUE(session.WaitForText("TTYPE.BSV"));
    session.Type("B0");
    ASSERT_TRUE(session.WaitFor([&] { return session.mouse_reporting(); })) << session.ScreenText();
    pid_t shell = ReadPid(install.dir, "shell.pid");
    pid_t driver = ReadPid(install.dir, "driver.pid");
    ASSERT_GT(shell, 0);
    ASSERT_GT(driver, 0);
    std::ifstream children("/proc/" + std::to_string(session.pid()) + "/task/" +
                           std::to_string(session.pid()) + "/children");
    pid_t zolmar = 0;
    ASSERT_TRUE(children >> zolmar);
    ::kill(zolmar, signal_number);
    ASSERT_TRUE(session.WaitForText("ended " + std::to_string(128 + signal_number)))
        << session.ScreenText();
    EXPECT_TRUE(Ended(shell));
    EXPECT_TRUE(Ended(driver));
    // The terminal as found, whatever the command had set.
    EXPECT_EQ(ModeString(session.Mode()), FreshMode());
    EXPECT_TRUE(session.cursor_visible());
    EXPECT_FALSE(session.alternate_screen());
    EXPECT_FALSE(session.mouse_reporting());
    EXPECT_FALSE(LeftSet(session.output(), 2004));
    for (pid_t pid : {shell, driver}) {
      if (!Ended(pid)) ::kill(pid, SIGKILL);
    }
  }
}

}  // namespace
}  // namespace zolmar::e2e
