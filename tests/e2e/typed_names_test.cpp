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

}  // namespace
}  // namespace zolmar::e2e
