// Transfers for a dsz that takes no paths, on real directories: the interpreter's copy really
// copies dsz.com, and a stub driver notes where it ran and whether its program file was there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/installation.h"

namespace zolmar::e2e {
namespace {

constexpr char kDriverThatLooks[] =
    "#!/bin/sh\n"
    "if ls | grep -qi '^dsz\\.com$'; then present=yes; else present=no; fi\n"
    "printf '%s\\t%s\\t%s\\n' \"$(pwd)\" \"$present\" \"$*\" >> \"$DRIVER_LOG\"\n";

class CopyModeInstallation {
 public:
  // receive: the ReceiveDirectory text; by default the directory rx of the installation.
  explicit CopyModeInstallation(std::string receive = "") {
    std::string root = install.dir.path();
    if (receive.empty()) receive = root + "/rx";
    install.dir.MakeDirectory("rx");
    install.dir.MakeDirectory("up");
    install.dir.Write("dsz/DSZ.COM", "the driver", 0755);
    install.dir.Write("dsz.com", "the driver", 0755);  // in the starting directory, for sends
    install.dir.Write("param.dat", "2\r\nC:\\IN\\\r\nNO\r\n" + root + "/dsz\r\n" + receive + "\r\n");
    install.dir.Write("bin/dsz", kDriverThatLooks, 0755);
  }

  RedirectedRun Play(std::string_view keys) {
    RunOptions options = install.Options();
    options.env["DRIVER_LOG"] = install.dir / "driver.log";
    return RunRedirected(options, keys);
  }

  std::string DriverRecord() { return install.dir.Read("driver.log"); }
  std::string Root() const { return install.dir.path(); }

  Installation install;
};

int Bells(const std::string& bytes) {
  int bells = 0;
  for (char c : bytes) bells += c == '\a';
  return bells;
}

TEST(CopyModeEndToEnd, ReceivesRunTheDriverInsideTheReceiveDirectory) {
  const struct {
    const char* keys;
    const char* argument;
  } cases[] = {{"B8", "rz"}, {"BC", "rb -g"}, {"bc", "rb -g"}, {"F2", "rz -r"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    CopyModeInstallation setup;
    std::string root = setup.Root();
    RedirectedRun run = setup.Play(c.keys);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(ReadCommandLog(setup.install.dir),
              (std::vector<CommandRecord>{
                  {root, "copy " + root + "/dsz\\dsz.com " + root + "/rx"},
                  {root + "/rx", std::string("dsz port 2 ") + c.argument},
              }));
    EXPECT_EQ(setup.DriverRecord(),
              root + "/rx\tyes\tport 2 " + c.argument + "\n");  // the copy was there
    EXPECT_FALSE(setup.install.dir.Exists("rx/dsz.com"));           // and is gone
    EXPECT_TRUE(setup.install.dir.Exists("dsz/DSZ.COM"));
    EXPECT_EQ(Bells(run.out), 3);
  }
}

TEST(CopyModeEndToEnd, SendsCopyIntoTheNamedDirectoryAndAskForTheFiles) {
  for (const char* key : {"9", "D", "d"}) {
    SCOPED_TRACE(key);
    CopyModeInstallation setup;
    std::string root = setup.Root();
    std::string argument = std::string(key) == "9" ? "sz" : "sb";
    RedirectedRun run = setup.Play(std::string("B") + key + root + "/up\rA.ZIP B.ZIP\r");
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(ReadCommandLog(setup.install.dir),
              (std::vector<CommandRecord>{
                  {root, "copy dsz.com " + root + "/up"},
                  {root + "/up", "dsz port 2 " + argument + " A.ZIP B.ZIP"},
              }));
    EXPECT_EQ(setup.DriverRecord(), root + "/up\tyes\tport 2 " + argument + " A.ZIP B.ZIP\n");
    EXPECT_FALSE(setup.install.dir.Exists("up/dsz.com"));
    EXPECT_TRUE(setup.install.dir.Exists("dsz.com"));
    EXPECT_EQ(Bells(run.out), 3);
  }
}

TEST(CopyModeEndToEnd, AMissingReceiveDirectoryEndsWithPathNotFound) {
  CopyModeInstallation setup;
  setup.install.dir.Write("param.dat", "2\r\nC:\\IN\\\r\nNO\r\n" + setup.Root() + "/dsz\r\n" +
                                           setup.Root() + "/nowhere\r\n");
  RedirectedRun run = setup.Play("B8");
  EXPECT_EQ(run.exit_code, 76);
  EXPECT_NE(run.out.find("\r\nPath not found in module ZOLMAR   at address "), std::string::npos);
  EXPECT_EQ(ReadCommandLines(setup.install.dir).size(), 1u);  // the copy, nothing after it
  EXPECT_TRUE(setup.install.dir.Exists("dsz/DSZ.COM"));
  EXPECT_EQ(Bells(run.out), 0);
}

TEST(CopyModeEndToEnd, AReadOnlyCopyStaysAndEndsWithPathFileAccessError) {
  CopyModeInstallation setup;
  setup.install.dir.Write("rx/dsz.com", "an older driver", 0444);
  RedirectedRun run = setup.Play("B8");
  EXPECT_EQ(run.exit_code, 75);
  EXPECT_NE(run.out.find("Path/File access error"), std::string::npos);
  EXPECT_TRUE(setup.install.dir.Exists("rx/dsz.com"));
}

TEST(CopyModeEndToEnd, TheDriversOwnDirectoryAsTargetKeepsItsProgramFile) {
  {
    CopyModeInstallation setup;
    setup.install.dir.Write("param.dat", "2\r\nC:\\IN\\\r\nNO\r\n" + setup.Root() + "/dsz\r\n" +
                                             setup.Root() + "/dsz/\r\n");
    RedirectedRun run = setup.Play("B8");
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(ReadCommandLines(setup.install.dir).size(), 2u);
    EXPECT_TRUE(setup.install.dir.Exists("dsz/DSZ.COM"));
    EXPECT_EQ(Bells(run.out), 3);
  }
  {
    CopyModeInstallation setup;
    RedirectedRun run = setup.Play("B9" + setup.Root() + "\rA\r");
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(ReadCommandLines(setup.install.dir).back(), "dsz port 2 sz A");
    EXPECT_TRUE(setup.install.dir.Exists("dsz.com"));
  }
}

}  // namespace
}  // namespace zolmar::e2e
