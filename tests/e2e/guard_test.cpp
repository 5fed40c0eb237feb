// The terminal guard at the end of a run: a terminal that hangs up while the program waits for a
// key, modes a command leaves set, signals that end the program, and the command still running
// when the program is told to end.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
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

}  // namespace
}  // namespace zolmar::e2e
