// The transfer log: its lines, where it is, and appends that stay whole when transfers end at
// once.
#include "drivers/transfer_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace zolmar::drivers {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the length of a test.
class Variable {
 public:
  // Keeps the earlier value, if any, before changing it; a null value unsets the variable instead
  // of setting it.
  Variable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  // Puts the earlier value back, or unsets the variable when it had none, so later tests see the
  // environment unchanged.
  ~Variable() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  // Only the pointer is kept, so the name must outlive the object, as string literals do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(TransferLog, ALineIsTheTimeAndTheFieldsSeparatedByTabs) {
  // CET-1 is one hour east of UTC, which gives the +01:00; tzset makes the C library read TZ
  // again.
  Variable tz("TZ", "CET-1");
  ::tzset();
  LogEntry entry{"dsz",   "ZMODEM", "receive", "/dev/ttyUSB0", "/home/u/in/a\tb\\c\n.bin",
                 1048699, 12.34,    "complete"};
  // The path's tab, backslash and newline come out escaped, so an entry stays one line. The rate
  // 84984 is 1048699 / 12.34 = 84983.7, rounded.
  EXPECT_EQ(LogLine(entry, 1797152400),
            "2026-12-13T10:00:00+01:00\tdsz\tZMODEM\treceive\t/dev/ttyUSB0\t"
            "/home/u/in/a\\tb\\\\c\\n.bin\t1048699\t12.3\t84984\tcomplete\n");
  entry.seconds = 0;
  // With zero seconds the rate is written as 0 instead of being divided by zero.
  EXPECT_NE(LogLine(entry, 0).find("\t1048699\t0.0\t0\tcomplete\n"), std::string::npos);
}

TEST(TransferLog, ItsPathComesFromTheEnvironment) {
  // Fixing all three keeps the host's own settings out of the expected paths.
  Variable log("ZOLMAR_LOG", nullptr), state("XDG_STATE_HOME", nullptr), home("HOME", "/home/u");
  EXPECT_EQ(TransferLogPath(), "/home/u/.local/state/zolmar/transfers.log");
  {
    Variable xdg("XDG_STATE_HOME", "/var/state");
    EXPECT_EQ(TransferLogPath(), "/var/state/zolmar/transfers.log");
  }
  {
    Variable named("ZOLMAR_LOG", "/tmp/mine.log");
    EXPECT_EQ(TransferLogPath(), "/tmp/mine.log");
  }
  // An empty ZOLMAR_LOG or "-" switches the log off entirely.
  for (const char* off : {"", "-"}) {
    Variable none("ZOLMAR_LOG", off);
    EXPECT_EQ(TransferLogPath(), std::nullopt) << off;
  }
}

TEST(TransferLog, AppendsMakeItsFolderAndKeepLinesWhole) {
  // mkdtemp overwrites the XXXXXX in place, so it needs a writable buffer.
  std::string pattern = (fs::temp_directory_path() / "zolmar-log-XXXXXX").string();
  fs::path dir = ::mkdtemp(pattern.data());
  fs::path log = dir / "state/zolmar/transfers.log";
  // The state/zolmar folders do not exist yet and must be made; an empty result means success.
  EXPECT_EQ(AppendToLog(log, "first\n"), "");
  struct stat info {};
  ASSERT_EQ(::stat(log.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(log.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Four processes append at once: every line arrives whole.
  std::string line = std::string(3000, 'x') + "\n";
  pid_t children[4];
  for (pid_t& child : children) {
    // Each child appends 50 lines and leaves through _exit, which skips the exit handlers it
    // inherited from the test process.
    child = ::fork();
    if (child == 0) {
      for (int i = 0; i < 50; ++i) AppendToLog(log, line);
      ::_exit(0);
    }
  }
  for (pid_t child : children) ::waitpid(child, nullptr, 0);
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::istringstream lines(text);
  std::string got;
  int count = 0;
  std::getline(lines, got);
  EXPECT_EQ(got, "first");
  while (std::getline(lines, got)) {
    EXPECT_EQ(got.size(), 3000u);
    ++count;
  }
  // 4 processes times 50 lines; a torn write would show up as a line that is not 3000 bytes long.
  EXPECT_EQ(count, 200);
  // A FIFO at the log's name is no log, and is not waited on.
  fs::path fifo = dir / "fifo.log";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A non-empty result is the error text: the append refuses the FIFO instead of blocking until a
  // reader opens it.
  EXPECT_NE(AppendToLog(fifo, "line\n"), "");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zolmar::drivers
