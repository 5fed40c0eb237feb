// zolmar-setup --check: on an installation made by zolmar-setup, whose line is a pseudo serial
// line that socat makes, everything is well; each thing broken on it is named with its mend, and
// the check ends 1. With --loopback, the bytes a line carries back are counted at each rate.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "harness/installation.h"

namespace zolmar::e2e {
namespace {

namespace fs = std::filesystem;

// Looks only in /usr/bin, and needs the file executable by this user.
bool Installed(const char* program) {
  return ::access((std::string("/usr/bin/") + program).c_str(), X_OK) == 0;
}

// A program in the background for the length of a test, ended with it.
class Background {
 public:
  // The char pointers point into argv's own strings, which stay alive as the parameter until the
  // spawn is done.
  explicit Background(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input and error go to /dev/null; standard output stays the test's.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // A group of its own: it ends with everything it started.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // With the default group 0, POSIX_SPAWN_SETPGROUP makes the child's own pid its group id,
    // which the destructor signals as -pid_.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    if (posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), environ) != 0) {
      // posix_spawnp searches PATH for args[0]; if it fails, pid_ stays -1 and the destructor does
      // nothing.
      pid_ = -1;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Background() {
    // SIGTERM goes to the whole group, then the direct child is reaped so it leaves no zombie.
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Polls up to 1000 times, 10 ms apart: about 10 seconds before giving up.
bool WaitUntil(const std::function<bool()>& condition) {
  for (int i = 0; i < 1000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// A pseudo serial line at dir/LINK whose far end is `far` (socat's address syntax).
class SocatLine : public Background {
 public:
  // The near end is a raw pseudo-terminal without echo, reached through the symlink dir/link; with
  // one_way, socat's -u carries bytes only from the near end to far, so nothing written to the
  // line comes back.
  SocatLine(const TempDir& dir, const std::string& far, bool one_way = false,
            const std::string& link = "line")
      : Background(one_way ? std::vector<std::string>{"socat", "-u", Near(dir, link), far}
                           : std::vector<std::string>{"socat", Near(dir, link), far}),
        link_(dir / link) {
    // socat makes the link once it is running, so the constructor waits for it.
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(link_); })) << "socat made no line";
  }
  // The pseudo-terminal the link points to, as lock names and flock need it.
  std::string Device() const { return fs::read_symlink(link_).string(); }

 private:
  static std::string Near(const TempDir& dir, const std::string& link) {
    return "PTY,link=" + dir / link + ",raw,echo=0";
  }
  std::string link_;
};

std::string LockName(const std::string& device) {
  // Drops the first five characters, "/dev/", then turns every remaining '/' into '_':
  // "/dev/pts/3" gives "locks/LCK..pts_3", relative to the test's directory.
  std::string name = device.substr(5);  // after "/dev/"
  for (char& c : name) c = c == '/' ? '_' : c;
  return "locks/LCK.." + name;
}

// An installation made by zolmar-setup in dir/inst, receiving into dir/in, whose line is dir/line;
// the lock files go to dir/locks.
struct CheckedInstallation {
  // The locks directory must exist before setup and check run with ZOLMAR_LOCK_DIR pointing there;
  // dir/line does not exist yet, since each test makes its SocatLine after this.
  CheckedInstallation() {
    dir.MakeDirectory("locks");
    RunOptions options = Options({"inst", "--port", dir / "line", "--receive", "in"});
    RedirectedRun made = RunRedirected(options, "");
    EXPECT_EQ(made.exit_code, 0) << made.err;
  }

  // Each run of zolmar-setup starts in dir, uses dir/locks for lock files and may take up to 30
  // seconds.
  RunOptions Options(std::vector<std::string> args) const {
    RunOptions options;
    options.program = kZolmarSetup;
    options.args = std::move(args);
    options.directory = dir.path();
    options.env["ZOLMAR_LOCK_DIR"] = dir / "locks";
    options.timeout = 30s;
    return options;
  }

  // param.dat with these values, lines ended by CR LF.
  void WriteParameters(const std::vector<std::string>& values) const {
    // Every value, the last included, ends in CR LF.
    std::string bytes;
    for (const std::string& value : values) bytes += value + "\r\n";
    dir.Write("inst/param.dat", bytes);
  }

  // Options come after --check, and the installation directory always comes last.
  RedirectedRun Check(std::vector<std::string> more = {}) const {
    std::vector<std::string> args = {"--check"};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back("inst");
    return RunRedirected(Options(args), "");
  }

  // Constructed before the constructor body runs, so the directory already exists there.
  TempDir dir;
};

// Splits at each '\n'; text after the last one is dropped, and any '\r' stays on its line.
std::vector<std::string> OutputLines(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(out.substr(start, end - start));
  }
  return lines;
}

// GTEST_SKIP returns from the test, so this has to come first in a test body.
#define SKIP_WITHOUT_SOCAT() \
  if (!Installed("socat")) GTEST_SKIP() << "socat is not installed (scripts/test installs it)"

TEST(SetupCheck, FindsAllWellInAnInstallationThatZolmarSetupMade) {
  SKIP_WITHOUT_SOCAT();
  CheckedInstallation install;
  SocatLine line(install.dir, "PIPE");
  RedirectedRun run = install.Check();
  // The output goes into the failure message, so a failing check shows what it said.
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  std::vector<std::string> lines = OutputLines(run.out);
  ASSERT_GE(lines.size(), 3u) << run.out;
  EXPECT_EQ(lines.front(), "Checking the zolmar installation in " + install.dir / "inst");
  EXPECT_EQ(lines.back(), "All is well: cd " + install.dir / "inst" + " && zolmar");
  // Every line between the heading and the verdict must report a check that passed.
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    EXPECT_TRUE(lines[i].starts_with("ok ")) << lines[i];
  }
  for (const std::string& piece :
       {"the line " + install.dir / "line" + " (" + line.Device() + ") is a serial line",
        "received files go to " + install.dir / "in" + ", where you may write",
        std::string("every command line of the menus fits"),
        std::string("the screens TTYPE.BSV, batch.bsv, rate.bsv, recovr.bsv, single.bsv are "
                    "there")}) {
    EXPECT_NE(run.out.find(piece), std::string::npos) << piece << "\n" << run.out;
  }
  // The line was locked as a driver locks it, and given back.
  EXPECT_TRUE(fs::is_empty(install.dir / "locks"));
}

// What the check must say, and a program that keeps something broken while it runs.
struct Broken {
  std::vector<std::string> said;
  // Shared, so the kept program lives as long as the test's copy of Broken; its destructor then
  // ends it.
  std::shared_ptr<Background> keeper = nullptr;
};

struct BrokenCase {
  const char* name;
  // Breaks the installation, whose line is up.
  std::function<Broken(CheckedInstallation&, const SocatLine&, RunOptions&)> breaks;
};

// gtest prints a parameter with this, showing the case's name instead of its bytes.
void PrintTo(const BrokenCase& c, std::ostream* out) { *out << c.name; }

// Broken installations, one a test, so that they run side by side: each plays the menus.
const std::vector<BrokenCase>& BrokenInstallations() {
  // Built once and returned by reference, as ValuesIn reads it when the suite is set up.
  static const std::vector<BrokenCase> cases = {
      {"no param.dat",
       [](CheckedInstallation& i, const SocatLine&, RunOptions&) {
         fs::remove(i.dir / "inst/param.dat");
         return Broken{{i.dir / "inst" + " holds no param.dat: make the installation with "
                                         "zolmar-setup"}};
       }},
      {"line feeds alone",
       [](CheckedInstallation& i, const SocatLine&, RunOptions&) {
         // Line feeds without CR: the check reports the file as ending before its five values.
         i.dir.Write("inst/param.dat", "1\n/in/\nYES\n/h\n/in\n");
         return Broken{{"param.dat ends before its five values", "ended by CR LF"}};
       }},
      {"an adapter not plugged in",
       [](CheckedInstallation& i, const SocatLine&, RunOptions&) {
         // A device path inside the test directory that nothing has made.
         i.WriteParameters({i.dir / "ttyUSB7", i.dir / "in/", "YES", i.dir / "inst", "in"});
         return Broken{{"there is no device " + i.dir / "ttyUSB7" + ": plug the adapter in"}};
       }},
      {"a directory for a port",
       [](CheckedInstallation& i, const SocatLine&, RunOptions&) {
         i.WriteParameters({i.dir / "in", i.dir / "in/", "YES", i.dir / "inst", "in"});
         return Broken{{i.dir / "in" + " is not a device"}};
       }},
      {"a device that is no serial line",
       [](CheckedInstallation& i, const SocatLine&, RunOptions&) {
         i.WriteParameters({"/dev/null", i.dir / "in/", "YES", i.dir / "inst", "in"});
         return Broken{{"/dev/null is not a serial line"}};
       }},
      {"a port that names nothing",
       [](CheckedInstallation& i, const SocatLine&, RunOptions&) {
         i.WriteParameters({"COM0", i.dir / "in/", "YES", i.dir / "inst", "in"});
         // COM0 names no port, and the check asks for a port number.
         return Broken{{"give a port number (1 is /dev/ttyS0)"}};
       }},
      {"the receive directory is gone",
       [](CheckedInstallation& i, const SocatLine&, RunOptions&) {
         fs::remove(i.dir / "in");
         return Broken{{"the receive path (value 2 of param.dat), \"" + i.dir / "in/" +
                        "\", names no directory: make it (mkdir -p " + i.dir / "in/" + ")"}};
       }},
      {"a receive path without its slash",
       [](CheckedInstallation& i, const SocatLine&, RunOptions&) {
         i.WriteParameters({i.dir / "line", i.dir / "in", "YES", i.dir / "inst", "in"});
         // Without the trailing slash, a name is joined to the path as it stands, as the expected
         // "inNAME" shows.
         return Broken{{"\"" + i.dir / "in" + "\", does not end with /: S C 1, S C 2, S C 3 put",
                        "stored as \"" + i.dir / "inNAME\""}};
       }},
      {"a blank in the receive path",
       [](CheckedInstallation& i, const SocatLine&, RunOptions&) {
         i.dir.MakeDirectory("my in");
         i.WriteParameters({i.dir / "line", i.dir / "my in/", "YES", i.dir / "inst", "in"});
         return Broken{{"holds a blank, which splits zolmar's command lines"}};
       }},
      {"command lines too long",
       [](CheckedInstallation& i, const SocatLine&, RunOptions&) {
         // Two 90-character paths in the values make the menus' command lines too long, beyond the
         // 124-byte limit the redirected test shows.
         std::string in = i.dir / std::string(90, 'i');
         i.dir.MakeDirectory(std::string(90, 'i'));
         i.WriteParameters({i.dir / "line", in + "/", "YES", i.dir / "inst", in});
         return Broken{
             {"the port (value 1 of param.dat) and the receive path (value 2 of param.dat) are "
              "too long together"}};
       }},
      {"copy mode without dsz.com",
       [](CheckedInstallation& i, const SocatLine&, RunOptions&) {
         i.dir.MakeDirectory("home");
         // "NO" with a home directory lacking dsz.com: the check names the missing file, joined
         // with a backslash, and the forcing option.
         i.WriteParameters({i.dir / "line", i.dir / "in/", "NO", i.dir / "home", i.dir / "in"});
         return Broken{{"there is no \"" + i.dir / "home\\dsz.com\"", "--copy-mode --force"}};
       }},
      {"screens missing, cut short, or placed outside the screen",
       [](CheckedInstallation& i, const SocatLine&, RunOptions&) {
         fs::remove(i.dir / "inst/batch.bsv");
         fs::remove(i.dir / "inst/single.bsv");
         // Only the first 100 bytes of rate.bsv are kept.
         i.dir.Write("inst/rate.bsv", i.dir.Read("inst/rate.bsv").substr(0, 100));
         i.dir.Write("inst/RECOVR.BSV", ScreenImageFile("elsewhere", 0x1F, 0xA000));
         // Only the upper-case recovr image is left, so the check finds it under that name.
         fs::remove(i.dir / "inst/recovr.bsv");
         return Broken{
             {"lacks the screens batch.bsv, single.bsv, and zolmar stops with \"File not found\"",
              "rate.bsv cannot be shown, and zolmar stops with \"Bad file mode\"",
              "recovr.bsv shows nothing", "zolmar-setup --force writes them again"}};
       }},
      {"the line locked by a running program",
       [](CheckedInstallation& i, const SocatLine& line, RunOptions&) {
         auto holder = std::make_shared<Background>(std::vector<std::string>{"sleep", "60"});
         // The lock file for the line names the pid of a live sleep, so the check names that
         // program and its process.
         i.dir.Write(LockName(line.Device()), "      " + std::to_string(holder->pid()) + "\n");
         return Broken{{i.dir / "line" + " is in use by sleep (process " +
                        std::to_string(holder->pid()) + "), which holds its lock"},
                       holder};
       }},
      {"a FIFO where the lock file belongs",
       [](CheckedInstallation& i, const SocatLine& line, RunOptions&) {
         ::mkfifo((i.dir / LockName(line.Device())).c_str(), 0666);
         // A FIFO at the lock file's path: the check reports that no lock can be taken there.
         return Broken{{"belongs, is not a file: no program can lock the line"}};
       }},
      {"the line held by another program",
       [](CheckedInstallation&, const SocatLine& line, RunOptions&) {
         // flock holds an exclusive lock on the line's device for as long as sleep runs.
         auto holder = std::make_shared<Background>(
             std::vector<std::string>{"flock", line.Device(), "sleep", "60"});
         EXPECT_TRUE(WaitUntil([&] {
           // Polls until the lock is held: the probe's own lock fails once flock has it, and a
           // lock the probe does get goes away with its close.
           int fd = ::open(line.Device().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
           bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
           ::close(fd);
           return taken;
         }));
         return Broken{{"is in use by another program: flock (process " +
                        std::to_string(holder->pid()) + ") has locked it"},
                       holder};
       }},
      {"no protocol programs",
       [](CheckedInstallation& i, const SocatLine&, RunOptions& options) {
         // The tools zolmar-setup itself needs, and nothing else.
         i.dir.MakeDirectory("bin");
         // Only readlink and dirname are reachable, so neither lrzsz nor C-Kermit can be found on
         // PATH.
         for (const char* tool : {"readlink", "dirname"}) {
           fs::create_symlink(std::string("/usr/bin/") + tool,
                              i.dir / ("bin/" + std::string(tool)));
         }
         // The whole PATH for the check is dir/bin.
         options.env["PATH"] = i.dir / "bin";
         return Broken{{"lrzsz is not installed", "sudo apt install lrzsz",
                        "C-Kermit is not installed", "sudo apt install ckermit"}};
       }},
      {"a line this user may not open",
       [](CheckedInstallation& i, const SocatLine&, RunOptions& options) {
         // Others may enter and read the test directory and inst, and anyone may use locks, so the
         // run as nobody gets through to the line itself, which it may not open.
         for (const std::string& path : {i.dir.path(), i.dir / "inst"}) {
           fs::permissions(path, fs::perms::others_read | fs::perms::others_exec,
                           fs::perm_options::add);
         }
         fs::permissions(i.dir / "locks", fs::perms::all);
         options.as_nobody = true;
         return Broken{{"you may not open " + i.dir / "line", "\"sudo adduser $USER"}};
       }},
      {"the loopback on the user's terminal",
       [](CheckedInstallation& i, const SocatLine&, RunOptions& options) {
         i.WriteParameters({"tty", i.dir / "in/", "YES", i.dir / "inst", "in"});
         // Inserted after "--check", giving "--check --loopback inst".
         options.args.insert(options.args.begin() + 1, "--loopback");
         return Broken{{"the loopback test needs a serial line"}};
       }},
  };
  return cases;
}

class BrokenInstallation : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenInstallation, IsNamedWithItsMend) {
  SKIP_WITHOUT_SOCAT();
  const BrokenCase& c = GetParam();
  CheckedInstallation install;
  SocatLine line(install.dir, "PIPE");
  RunOptions options = install.Options({"--check", "inst"});
  // A case may also change the run's options (PATH, the user or the arguments) before the check
  // runs.
  Broken broken = c.breaks(install, line, options);
  RedirectedRun run = RunRedirected(options, "");
  EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
  for (const std::string& piece : broken.said) {
    EXPECT_NE(run.out.find("problem  "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(piece), std::string::npos) << piece << "\n" << run.out << run.err;
  }
  // The closing summary of a failed check holds this text.
  EXPECT_NE(run.out.find(" found; mend "), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(SetupCheck, BrokenInstallation, testing::ValuesIn(BrokenInstallations()),
                         [](const testing::TestParamInfo<BrokenCase>& param) {
                           std::string name;
                           for (char c : std::string(param.param.name)) {
                             // Test names may hold only letters, digits and '_', so "no param.dat"
                             // becomes "no_param_dat".
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           }
                           return name;
                         });

// Each line carries 256 bytes at its own rate and at 1200, 2400 and 9600; the report counts what
// came back and what came back changed.
TEST(SetupCheck, TheLoopbackCountsTheBytesThatComeBackAtEachRate) {
  SKIP_WITHOUT_SOCAT();
  struct Case {
    const char* name;
    const char* far;
    bool one_way;
    int exit_code;
    std::vector<std::string> said;
  };
  const std::vector<Case> cases = {
      {"a line that echoes",
       "PIPE",
       false,
       0,
       {"ok       loopback at 38400 bit/s (the line's own): 256 bytes sent, 256 received, none "
        "wrong",
        "ok       loopback at 1200 bit/s: 256 bytes sent, 256 received, none wrong",
        "ok       loopback at 2400 bit/s: 256 bytes sent, 256 received, none wrong",
        "ok       loopback at 9600 bit/s: 256 bytes sent, 256 received, none wrong"}},
      {"a line that does not",
       "OPEN:/dev/null",
       true,
       1,
       {"problem  loopback: 256 bytes sent at each rate, none came back (38400 bit/s (the "
        "line's own), 1200 bit/s, 2400 bit/s, 9600 bit/s): put the loopback plug on the line"}},
      {"a line that changes the letters",
       "SYSTEM:stdbuf -o0 tr a-z A-Z",
       false,
       1,
       {"problem  loopback at 1200 bit/s: 256 bytes sent, 256 received, 26 wrong: the line "
        "loses or changes bytes"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CheckedInstallation install;
    // one_way only for /dev/null, whose far end gives nothing back anyway.
    SocatLine line(install.dir, c.far, c.one_way);
    RedirectedRun run = install.Check({"--loopback"});
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
    for (const std::string& piece : c.said) {
      EXPECT_NE(run.out.find(piece), std::string::npos) << piece << "\n" << run.out;
    }
    // Every rate's test gave the lock back.
    EXPECT_TRUE(fs::is_empty(install.dir / "locks"));
  }
}

}  // namespace
}  // namespace zolmar::e2e
