// Transfers for a dsz that takes no paths, on real directories: the interpreter's copy really
// copies dsz.com, and a stub driver notes where it ran and whether its program file was there.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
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
    install.dir.Write("param.dat",
                      "2\r\nC:\\IN\\\r\nNO\r\n" + root + "/dsz\r\n" + receive + "\r\n");
    install.dir.Write("bin/dsz", kDriverThatLooks, 0755);
  }

  RedirectedRun Play(std::string_view keys) {
    RunOptions options = install.Options();
    options.env["DRIVER_LOG"] = install.dir / "driver.log";
    return RunRedirected(options, keys);
  }

  // The recording interpreter, but every copy line runs with a file size limit of 0: its writes
  // fail as on a full disk.
  void FullDiskForCopies() {
    install.dir.Write("comspec-full.sh",
                      "#!/bin/sh\n"
                      "printf '%s\\t%s\\n' \"$(pwd)\" \"$2\" >> '" +
                          install.dir.path() +
                          "/commands.log'\n"
                          "case \"$2\" in copy*) trap '' XFSZ; ulimit -f 0;; esac\n"
                          "exec '" +
                          kZolmarShell + "' \"$@\"\n",
                      0755);
    install.comspec = install.dir / "comspec-full.sh";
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
    EXPECT_FALSE(setup.install.dir.Exists("rx/dsz.com"));       // and is gone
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

// The copy in the target directory is deleted only when it is verifiably this run's copy: the
// source exists, is another file than the target's, and the target's file has its bytes. Every
// command line runs all the same.
TEST(CopyModeEndToEnd, OnlyThisRunsCopyIsDeleted) {
  struct Case {
    const char* name;
    std::function<void(CopyModeInstallation&)> arrange;  // after the standard installation
    std::function<std::string(const std::string& root)> keys;
    int exit_code;
    std::vector<std::string> kept, deleted;  // files of the installation afterwards
  };
  auto param = [](CopyModeInstallation& s, const std::string& home, const std::string& receive) {
    s.install.dir.Write("param.dat", "2\r\nC:\\IN\\\r\nNO\r\n" + home + "\r\n" + receive + "\r\n");
  };
  auto receive = [](const std::string&) { return std::string("B8"); };
  const Case cases[] = {
      {"a copy made by the run", nullptr, receive, 0, {"dsz/DSZ.COM"}, {"rx/dsz.com"}},
      {"the receive directory has its own copy, replaced by the run's",
       [](CopyModeInstallation& s) { s.install.dir.Write("rx/DSZ.COM", "an older driver"); },
       receive,
       0,
       {"dsz/DSZ.COM"},
       {"rx/DSZ.COM"}},
      {"the receive directory is the home directory",
       [&](CopyModeInstallation& s) { param(s, s.Root() + "/dsz", s.Root() + "/dsz/"); },
       receive,
       0,
       {"dsz/DSZ.COM"},
       {}},
      {"a send into the starting directory",
       nullptr,
       [](const std::string& root) { return "B9" + root + "\rA\r"; },
       0,
       {"dsz.com"},
       {}},
      {"the home directory spelled in another case than on disk",
       [&](CopyModeInstallation& s) { param(s, s.Root() + "/DSZ", s.Root() + "/dsz"); },
       receive,
       76,
       {"dsz/DSZ.COM"},
       {}},  // the change back to /DSZ fails
      {"a send from a directory without dsz.com into the home directory",
       [](CopyModeInstallation& s) { std::filesystem::remove(s.install.dir / "dsz.com"); },
       [](const std::string& root) { return "B9" + root + "/dsz\rA\r"; },
       0,
       {"dsz/DSZ.COM"},
       {}},
      {"a blank in the home directory: the copy fails, the target's own dsz.com stays",
       [&](CopyModeInstallation& s) {
         s.install.dir.Write("my dsz/DSZ.COM", "the driver", 0755);
         s.install.dir.Write("rx/dsz.com", "the receive directory's own driver");
         param(s, s.Root() + "/my dsz", s.Root() + "/rx");
       },
       receive,
       0,
       {"my dsz/DSZ.COM", "rx/dsz.com"},
       {}},
      {"the disk is full: the copy fails, the target's own dsz.com stays",
       [](CopyModeInstallation& s) {
         s.install.dir.Write("rx/dsz.com", "the receive directory's own driver");
         s.FullDiskForCopies();
       },
       receive,
       0,
       {"dsz/DSZ.COM", "rx/dsz.com"},
       {}},
      {"the target's dsz.com is a symbolic link to the source: the link is no copy",
       [](CopyModeInstallation& s) {
         std::filesystem::create_symlink("../dsz/DSZ.COM", s.install.dir / "rx/dsz.com");
       },
       receive,
       0,
       {"dsz/DSZ.COM"},  // whatever the copy makes of the link, the driver stays
       {}},
      {"a read-only copy with the run's bytes ends with Path/File access error",
       [](CopyModeInstallation& s) { s.install.dir.Write("rx/dsz.com", "the driver", 0444); },
       receive,
       75,
       {"dsz/DSZ.COM", "rx/dsz.com"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CopyModeInstallation setup;
    if (c.arrange) c.arrange(setup);
    RedirectedRun run = setup.Play(c.keys(setup.Root()));
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out;
    EXPECT_EQ(ReadCommandLines(setup.install.dir).size(), 2u);  // the copy and the driver
    for (const std::string& name : c.kept) EXPECT_TRUE(setup.install.dir.Exists(name)) << name;
    for (const std::string& name : c.deleted) EXPECT_FALSE(setup.install.dir.Exists(name)) << name;
  }
}

// A typed upload directory that is an existing file is refused before the copy could replace it.
TEST(CopyModeEndToEnd, AnUploadDirectoryThatIsAFileEndsWithPathNotFoundBeforeTheCopy) {
  CopyModeInstallation setup;
  setup.install.dir.Write("report.doc", "the user's report");
  RedirectedRun run = setup.Play("B9report.doc\rA\r");
  EXPECT_EQ(run.exit_code, 76);
  EXPECT_NE(run.out.find("\r\nPath not found in module ZOLMAR   at address "), std::string::npos);
  EXPECT_TRUE(ReadCommandLines(setup.install.dir).empty());
  EXPECT_EQ(setup.install.dir.Read("report.doc"), "the user's report");
}

}  // namespace
}  // namespace zolmar::e2e
