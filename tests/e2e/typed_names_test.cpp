// A file name typed at a prompt is joined into the driver's command line: whatever it holds, the
// line runs the driver alone, with the typed text as its arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/installation.h"

namespace zolmar::e2e {
namespace {

TEST(TypedNames, RunOnlyTheDriverWithTheTypedWordsAsArguments) {
  const std::vector<std::string> answers = {"a | del victim.txt", "a >other.txt",
                                            "a | bash -c id>pwned", "a <victim.txt >>other.txt"};
  for (const std::string& answer : answers) {
    SCOPED_TRACE(answer);
    Installation install;
    install.dir.Write("victim.txt", "keep me");
    install.dir.Write("other.txt", "other bytes");
    RedirectedRun run = RunRedirected(install.Options(), "B9" + answer + "\r");
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(ReadCommandLines(install.dir),
              (std::vector<std::string>{"dsz port 2 sz " + answer, "cls"}));
    EXPECT_EQ(install.dir.Read("drivers.log"),
              "dsz\t" + install.dir.path() + "\tport 2 sz " + answer + "\n");
    EXPECT_EQ(install.dir.Read("victim.txt"), "keep me");
    EXPECT_EQ(install.dir.Read("other.txt"), "other bytes");
    EXPECT_FALSE(install.dir.Exists("pwned"));
  }
}

// The line is split at blanks, double quotes or not: a quoted name with a blank reaches the
// shipped driver as two names. A "?" in place of the blank picks the file. (The port names no
// line, so the driver stops once it has found its files.)
TEST(TypedNames, ANameWithABlankIsGivenWithAQuestionMarkInItsPlace) {
  Installation install;
  install.dir.Write("param.dat", install.dir / "no-line" + "\r\nin\\\r\nYES\r\n/dsz\r\nin\r\n");
  install.dir.Write("my file.txt", "a file with a blank in its name");
  RunOptions options;  // no COMSPEC: zolmar-shell and the drivers shipped beside zolmar
  options.directory = install.dir.path();
  options.env["ZOLMAR_DRIVER_PAUSE"] = "0";

  RedirectedRun quoted = RunRedirected(options, "B9\"my file.txt\"\r");
  EXPECT_EQ(quoted.exit_code, 0) << quoted.out;
  EXPECT_NE(quoted.err.find("my: no such file"), std::string::npos) << quoted.err;
  EXPECT_NE(quoted.err.find("file.txt: no such file"), std::string::npos) << quoted.err;

  RedirectedRun wildcard = RunRedirected(options, "B9my?file.txt\r");
  EXPECT_EQ(wildcard.exit_code, 0) << wildcard.out;
  EXPECT_EQ(wildcard.err.find("no such file"), std::string::npos) << wildcard.err;
  EXPECT_NE(wildcard.err.find(install.dir / "no-line"), std::string::npos) << wildcard.err;
}

}  // namespace
}  // namespace zolmar::e2e
