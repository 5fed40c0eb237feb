// Transfers for a dsz that takes no paths, on fakes whose "copy" really copies in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "console/screen_image.h"
#include "fakes/fake_run.h"

namespace zolmar {
namespace {

// A FakeRun set up for copy mode. The current directory is /start, holding param.dat and blank
// screen images; /dsz holds a DSZ.COM and /start a dsz.com. Every command line the runner runs
// goes to Interpret, so copies and driver runs change the fake file system.
class CopyModeRun : public testing::FakeRun {
 public:
  // home: HomeDirectory; receive: ReceiveDirectory (texts as in param.dat).
  CopyModeRun(const std::string& home, const std::string& receive) {
    for (const char* dir : {"/start", "/dsz", "/rx", "/up"}) fs.AddDirectory(dir);
    fs.current_directory = "/start";
    // The lines of param.dat are the port, a receive path, NO, the home directory and the receive
    // directory, each ended with CR LF. As the last test shows, NO in capitals is what selects
    // copy mode; the 2 reappears as port 2 in the command lines.
    fs.AddFile("/start/param.dat", "2\r\nC:\\IN\\\r\nNO\r\n" + home + "\r\n" + receive + "\r\n");
    for (const char* name : {"TTYPE.BSV", "batch.bsv", "recovr.bsv"}) {
      fs.AddFile(std::string("/start/") + name, MakeScreenImage(""));
    }
    fs.AddFile("/dsz/DSZ.COM", "driver");
    fs.AddFile("/start/dsz.com", "driver");
    // Tests that set on_run to nullptr keep commands from doing anything, so no copy is ever made.
    runner.on_run = [this](std::string_view line, std::source_location) { Interpret(line); };
  }

  // The interpreter's copy (source and target directory found in any case; the target file is
  // the one of that name in any case, written over, else a new dsz.com; a file is never copied
  // onto itself), and the driver, which notes where it ran and whether its program file was there.
  void Interpret(std::string_view line) {
    std::istringstream words{std::string(line)};
    std::string command, source, target;
    // Only the first three words are read, which is enough for copy; for dsz only the command word
    // matters.
    words >> command >> source >> target;
    if (command == "copy") {
      auto from = fs.Find(source);
      if (!from) return;  // "File not found"
      // A dsz.com of any case already in the target directory is the name written to; otherwise
      // the copy gets the lower-case name.
      std::string to =
          fs.Find(fs.Resolve(target) + "/dsz.com").value_or(fs.Resolve(target) + "/dsz.com");
      // Equal identities mean source and target are one file, as with a link or a target that is
      // the source's own directory, and the copy is then refused.
      if (fs.HasFile(to) && fs.SnapshotFile(to, FileLookup::kDeletable)->identity ==
                                fs.SnapshotFile(*from, FileLookup::kCopySource)->identity) {
        return;  // "File cannot be copied onto itself"
      }
      fs.AddFile(to, fs.FileBytes(*from));
    } else if (command == "dsz") {
      // Notes the directory that is current when dsz runs and whether a program file of either
      // case is there.
      driver_directory = fs.current_directory;
      driver_present = fs.HasFile(fs.current_directory + "/dsz.com") ||
                       fs.HasFile(fs.current_directory + "/DSZ.COM");
    }
  }

  std::string driver_directory;
  bool driver_present = false;
};

// Each finished transfer ends the log with these three events.
const std::vector<std::string> kBeeps = {"BEL", "BEL", "BEL"};

struct SequenceCase {
  const char* keys;
  std::vector<std::string> events;
};

// A receive copies the driver from the home directory into the receive directory, runs dsz there,
// deletes the copy and changes back to the home directory. The deleted name differs between cases,
// and no cls runs through the interpreter.
TEST(CopyModeTest, ReceivesRunTheDriverInTheReceiveDirectory) {
  const std::vector<SequenceCase> cases = {
      {"B8",
       {"run copy /dsz\\dsz.com /rx", "cd /rx", "run dsz port 2 rz", "del DSZ.COM", "cd /dsz"}},
      {"BC",
       {"run copy /dsz\\dsz.com /rx", "cd /rx", "run dsz port 2 rb -g", "del dsz.com", "cd /dsz"}},
      {"Bc",
       {"run copy /dsz\\dsz.com /rx", "cd /rx", "run dsz port 2 rb -g", "del dsz.com", "cd /dsz"}},
      {"F2",
       {"run copy /dsz\\dsz.com /rx", "cd /rx", "run dsz port 2 rz -r", "del dsz.com", "cd /dsz"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    CopyModeRun run("/dsz", "/rx");
    EXPECT_EQ(run.Play(c.keys), 0);
    std::vector<std::string> expected = c.events;
    expected.insert(expected.end(), kBeeps.begin(), kBeeps.end());
    EXPECT_EQ(run.log, expected);  // no "cls" through the interpreter
    EXPECT_EQ(run.driver_directory, "/rx");
    EXPECT_TRUE(run.driver_present);
    EXPECT_FALSE(run.fs.HasFile("/rx/dsz.com"));
    EXPECT_EQ(run.fs.current_directory, "/dsz");
    EXPECT_EQ(run.screen.RowText(1), std::string(80, ' '));
  }
}

// Key 9 gives sz, while D and d give sb. The directory /up and then the file names are typed, each
// ended with CR. The copy source dsz.com is relative, so it is the one in /start, which must
// survive.
TEST(CopyModeTest, SendsAskForTheDirectoryThenTheFiles) {
  for (const char* key : {"9", "D", "d"}) {
    SCOPED_TRACE(key);
    CopyModeRun run("/dsz", "/rx");
    std::string argument = std::string(key) == "9" ? " sz " : " sb ";
    EXPECT_EQ(run.Play(std::string("B") + key + "/up\rA.ZIP B.ZIP\r"), 0);
    EXPECT_EQ(run.log, (std::vector<std::string>{"run copy dsz.com /up", "cd /up",
                                                 "run dsz port 2" + argument + "A.ZIP B.ZIP",
                                                 "del dsz.com", "cd /dsz", "BEL", "BEL", "BEL"}));
    EXPECT_EQ(run.driver_directory, "/up");
    EXPECT_TRUE(run.driver_present);
    EXPECT_FALSE(run.fs.HasFile("/up/dsz.com"));
    EXPECT_TRUE(run.fs.HasFile("/start/dsz.com"));
  }
}

// Whatever the target directory holds under the copy's name is deleted only when it is this
// run's copy; every command line runs all the same.
TEST(CopyModeTest, OnlyThisRunsCopyIsDeleted) {
  struct Case {
    const char* name;
    const char* home;
    const char* receive;
    std::function<void(CopyModeRun&)> arrange;
    const char* keys;
    int exit_code;
    std::vector<std::string> lines;
    std::vector<std::string> kept;  // the file that stays in the target directory
  };
  // When the receive directory equals home, or is home in another case, the copy lands on its own
  // source and is refused; in the second case the change back to /DSZ also fails. Sending from
  // /start after its dsz.com is deleted leaves the copy no source. In every case the file present
  // before the run stays.
  const Case cases[] = {
      {"the receive directory is the home directory",
       "/dsz",
       "/dsz/",
       nullptr,
       "B8",
       0,
       {"copy /dsz\\dsz.com /dsz/", "dsz port 2 rz"},
       {"/dsz/DSZ.COM"}},
      {"the home directory in another case: the change back fails",
       "/DSZ",
       "/dsz",
       nullptr,
       "B8",
       kPathNotFound,
       {"copy /DSZ\\dsz.com /dsz", "dsz port 2 rz"},
       {"/dsz/DSZ.COM"}},
      {"a send into the starting directory",
       "/dsz",
       "/rx",
       nullptr,
       "B9.\rA\r",
       0,
       {"copy dsz.com .", "dsz port 2 sz A"},
       {"/start/dsz.com"}},
      {"a send from a directory without dsz.com into the home directory",
       "/dsz",
       "/rx",
       [](CopyModeRun& r) { r.fs.DeleteFile("/start/dsz.com", std::source_location::current()); },
       "B9/dsz\rA\r",
       0,
       {"copy dsz.com /dsz", "dsz port 2 sz A"},
       {"/dsz/DSZ.COM"}},
      {"the target's dsz.com is another name of the source",
       "/dsz",
       "/rx",
       [](CopyModeRun& r) { r.fs.AddLink("/rx/dsz.com", "/dsz/DSZ.COM"); },
       "F2",
       0,
       {"copy /dsz\\dsz.com /rx", "dsz port 2 rz -r"},
       {"/rx/dsz.com", "/dsz/DSZ.COM"}},
      {"the copy fails: the target's own dsz.com stays",
       "/dsz",
       "/rx",
       [](CopyModeRun& r) {
         r.fs.AddFile("/rx/dsz.com", "an older driver");
         r.runner.on_run = nullptr;
       },
       "Bc",
       0,
       {"copy /dsz\\dsz.com /rx", "dsz port 2 rb -g"},
       {"/rx/dsz.com"}},
      {"no dsz.com at the source, none in the target: nothing to delete",
       "/empty",
       "/rx",
       [](CopyModeRun& r) { r.fs.AddDirectory("/empty"); },
       "F2",
       0,
       {"copy /empty\\dsz.com /rx", "dsz port 2 rz -r"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CopyModeRun run(c.home, c.receive);
    if (c.arrange) c.arrange(run);
    EXPECT_EQ(run.Play(c.keys), c.exit_code) << run.output;
    EXPECT_EQ(run.runner.lines, c.lines);
    for (const std::string& path : c.kept) EXPECT_TRUE(run.fs.HasFile(path)) << path;
    // No case may log a delete, under either name.
    EXPECT_EQ(std::count(run.log.begin(), run.log.end(), "del DSZ.COM") +
                  std::count(run.log.begin(), run.log.end(), "del dsz.com"),
              0);
  }
}

// A receive directory that does not exist stops the run after the copy line, since the change into
// it fails. A read-only copy that cannot be deleted leaves the run in /rx. A send directory that
// names a file runs nothing and leaves that file as it was.
TEST(CopyModeTest, FailuresInTheMiddleLeaveTheRestUndone) {
  {
    CopyModeRun run("/dsz", "/nowhere");
    EXPECT_EQ(run.Play("B8"), kPathNotFound);
    EXPECT_EQ(run.runner.lines, (std::vector<std::string>{"copy /dsz\\dsz.com /nowhere"}));
    EXPECT_NE(run.output.find("Path not found"), std::string::npos);
  }
  {
    CopyModeRun run("/dsz", "/rx");
    run.fs.AddFile("/rx/dsz.com", "driver", /*read_only=*/true);  // this run's bytes
    run.runner.on_run = nullptr;                                  // the copy cannot replace it
    EXPECT_EQ(run.Play("B8"), kPathFileAccessError);
    EXPECT_TRUE(run.fs.HasFile("/rx/dsz.com"));
    EXPECT_EQ(run.fs.current_directory, "/rx");
  }
  {
    CopyModeRun run("/dsz", "/rx");
    run.fs.AddFile("/start/report.doc", "the user's report");
    EXPECT_EQ(run.Play("B9report.doc\r"), kPathNotFound);
    EXPECT_TRUE(run.runner.lines.empty());
    EXPECT_EQ(run.fs.FileBytes("/start/report.doc"), "the user's report");
  }
}

// Lower-case no leaves copy mode off: dsz runs with the receive path from param.dat in place,
// followed by cls.
TEST(CopyModeTest, NoCopyModeWithoutExactlyNO) {
  CopyModeRun run("/dsz", "/rx");
  run.fs.AddFile("/start/param.dat", "2\r\nC:\\IN\\\r\nno\r\n/dsz\r\n/rx\r\n");
  EXPECT_EQ(run.Play("B8"), 0);
  EXPECT_EQ(run.runner.lines, (std::vector<std::string>{"dsz port 2 rz C:\\IN\\", "cls"}));
}

}  // namespace
}  // namespace zolmar
