// Transfers for a dsz that takes no paths, on fakes whose "copy" really copies in memory.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "console/screen_image.h"
#include "fakes/fakes.h"
#include "menu/program.h"

namespace zolmar {
namespace {

using testing::EventLog;

class CopyModeRun {
 public:
  // home: HomeDirectory; receive: ReceiveDirectory (texts as in param.dat).
  CopyModeRun(const std::string& home, const std::string& receive)
      : screen(&log), runner(&log), fs(&log) {
    for (const char* dir : {"/start", "/dsz", "/rx", "/up"}) fs.AddDirectory(dir);
    fs.current_directory = "/start";
    fs.AddFile("/start/param.dat", "2\r\nC:\\IN\\\r\nNO\r\n" + home + "\r\n" + receive + "\r\n");
    for (const char* name : {"TTYPE.BSV", "batch.bsv", "recovr.bsv"}) {
      fs.AddFile(std::string("/start/") + name, MakeScreenImage(""));
    }
    fs.AddFile("/dsz/DSZ.COM", "driver");
    fs.AddFile("/start/dsz.com", "driver");
    runner.on_run = [this](std::string_view line, std::source_location) { Interpret(line); };
    streams.write_output = [this](std::string_view bytes) { output += bytes; };
  }

  int Play(std::string_view keys) {
    testing::ScriptedKeyboard keyboard;
    keyboard.Type(keys);
    return RunProgram(screen, keyboard, fs, runner, streams);
  }

  // The interpreter's copy (source found in any case, target a directory), and the driver,
  // which notes where it ran and whether its program file was there.
  void Interpret(std::string_view line) {
    std::istringstream words{std::string(line)};
    std::string command, source, target;
    words >> command >> source >> target;
    if (command == "copy") {
      std::string from = fs.Resolve(source);
      std::string dir = from.substr(0, from.find_last_of('/'));
      std::string saved = fs.current_directory;
      fs.current_directory = dir.empty() ? "/" : dir;
      std::string bytes = fs.ReadFile(from.substr(from.find_last_of('/') + 1), 1000, 0,
                                      std::source_location::current());
      fs.current_directory = saved;
      fs.AddFile(fs.Resolve(target) + "/dsz.com", bytes);
    } else if (command == "dsz") {
      driver_directory = fs.current_directory;
      driver_present = fs.HasFile(fs.current_directory + "/dsz.com") ||
                       fs.HasFile(fs.current_directory + "/DSZ.COM");
    }
  }

  EventLog log;
  testing::RecordingScreen screen;
  testing::RecordingRunner runner;
  testing::MemoryFileSystem fs;
  StandardStreams streams;
  std::string output;
  std::string driver_directory;
  bool driver_present = false;
};

const std::vector<std::string> kBeeps = {"BEL", "BEL", "BEL"};

struct SequenceCase {
  const char* keys;
  std::vector<std::string> events;
};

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

TEST(CopyModeTest, TargetEqualToTheSourceKeepsTheDriverFile) {
  {
    CopyModeRun run("/dsz", "/dsz/");
    EXPECT_EQ(run.Play("B8"), 0);
    EXPECT_EQ(run.runner.lines, (std::vector<std::string>{"copy /dsz\\dsz.com /dsz/",
                                                          "dsz port 2 rz"}));
    EXPECT_TRUE(run.fs.HasFile("/dsz/DSZ.COM"));
  }
  {
    CopyModeRun run("/dsz", "/rx");
    EXPECT_EQ(run.Play("B9.\rA\r"), 0);
    EXPECT_EQ(run.runner.lines, (std::vector<std::string>{"copy dsz.com .", "dsz port 2 sz A"}));
    EXPECT_TRUE(run.fs.HasFile("/start/dsz.com"));
    EXPECT_EQ(run.fs.current_directory, "/dsz");
  }
}

TEST(CopyModeTest, FailuresInTheMiddleLeaveTheRestUndone) {
  {
    CopyModeRun run("/dsz", "/nowhere");
    EXPECT_EQ(run.Play("B8"), kPathNotFound);
    EXPECT_EQ(run.runner.lines, (std::vector<std::string>{"copy /dsz\\dsz.com /nowhere"}));
    EXPECT_NE(run.output.find("Path not found"), std::string::npos);
  }
  {
    CopyModeRun run("/dsz", "/rx");
    run.fs.AddFile("/rx/dsz.com", "read-only copy", /*read_only=*/true);
    run.runner.on_run = nullptr;  // the copy cannot replace it
    EXPECT_EQ(run.Play("B8"), kPathFileAccessError);
    EXPECT_TRUE(run.fs.HasFile("/rx/dsz.com"));
    EXPECT_EQ(run.fs.current_directory, "/rx");
  }
  {
    CopyModeRun run("/missing", "/rx");  // the copy finds nothing to copy; the deletion fails
    EXPECT_EQ(run.Play("F2"), kFileNotFound);
  }
}

TEST(CopyModeTest, NoCopyModeWithoutExactlyNO) {
  CopyModeRun run("/dsz", "/rx");
  run.fs.AddFile("/start/param.dat", "2\r\nC:\\IN\\\r\nno\r\n/dsz\r\n/rx\r\n");
  EXPECT_EQ(run.Play("B8"), 0);
  EXPECT_EQ(run.runner.lines, (std::vector<std::string>{"dsz port 2 rz C:\\IN\\", "cls"}));
}

}  // namespace
}  // namespace zolmar
