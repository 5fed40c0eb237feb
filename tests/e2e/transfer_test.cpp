// Real transfers with the shipped drivers over a pseudo serial line that socat makes, against
// programs no one here wrote on the far end: lrzsz for ZMODEM and YMODEM, G-Kermit for Kermit.
// What arrives is compared byte for byte with what was sent. The line's lock, its refusals and
// the driver lookup are checked here too.
//
// ZOLMAR_TEST_ROOT, when set, names an unpacked package: the programs are taken from
// ROOT/usr/bin and the drivers from ROOT/usr/lib/zolmar/drivers instead of the build tree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "harness/installation.h"

namespace zolmar::e2e {
namespace {

namespace fs = std::filesystem;

constexpr auto kTransferDeadline = 40s;
// The start of a ZMODEM hex header (ZRQINIT or ZRINIT), as it would look on a terminal that
// got the protocol instead of the line.
constexpr std::string_view kZmodemHeader =
    "**\x18"
    "B0";

// Where the programs under test are: an unpacked package, or the build tree.
std::string ProgramDirectory() {
  if (const char* root = std::getenv("ZOLMAR_TEST_ROOT"); root && *root) {
    return std::string(root) + "/usr/bin";
  }
  return fs::path(kZolmar).parent_path().string();
}
std::string Zolmar() { return ProgramDirectory() + "/zolmar"; }
std::string Driver(std::string_view name) {
  if (const char* root = std::getenv("ZOLMAR_TEST_ROOT"); root && *root) {
    return std::string(root) + "/usr/lib/zolmar/drivers/" + std::string(name);
  }
  return ProgramDirectory() + "/drivers/" + std::string(name);
}

bool Installed(const char* program) {
  for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
    if (::access((std::string(dir) + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

#define SKIP_WITHOUT(...)                                \
  for (const char* program : {__VA_ARGS__}) {            \
    if (!Installed(program))                             \
      GTEST_SKIP() << program                            \
                   << " is not installed (scripts/test " \
                      "installs it)";                    \
  }

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

// The far end of the line: socat makes a new pseudo terminal linked as `line` and, once the
// driver opens it, starts `command` (socat's EXEC syntax: words split at blanks, no shell) in
// `directory`. lrzsz and G-Kermit talk to socat through pipes; a program that wants a terminal
// of its own gets one (own_terminal). Its PID is socat's: ending it ends everything under it.
class Peer {
 public:
  Peer(const std::string& line, const std::string& directory, const std::string& command,
       const std::string& log, bool own_terminal = false)
      : line_(line) {
    std::string program = "/usr/bin/socat";
    std::string near = "pty,raw,echo=0,wait-slave,link=" + line;
    std::string far =
        "EXEC:" + command + (own_terminal ? ",pty,raw,echo=0,setsid,ctty" : "") + ",stderr";
    std::vector<char*> argv = {program.data(), near.data(), far.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    int failed = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) pid_ = -1;
  }

  ~Peer() { Stop(); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // The line is there once the peer listens.
  bool Listening() const {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
      std::error_code ec;
      if (fs::exists(fs::symlink_status(line_, ec))) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // The device behind the link.
  std::string Device() const { return fs::read_symlink(line_).string(); }

  // Waits a while for the peer to end by itself (it ends when its program has), then ends it.
  void Stop(std::chrono::milliseconds grace = 0ms) {
    if (pid_ <= 0) return;
    auto deadline = std::chrono::steady_clock::now() + grace;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(pid_, SIGTERM);
        deadline = std::chrono::steady_clock::now() + 5s;
        grace = -1ms;
      }
      if (grace < 0ms && std::chrono::steady_clock::now() >= deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
    pid_ = -1;
  }

 private:
  std::string line_;
  pid_t pid_ = -1;
};

std::string LockFileOf(const std::string& device, const std::string& lock_dir = "/run/lock") {
  std::string name = device.substr(5);  // after "/dev/"
  for (char& c : name) c = c == '/' ? '_' : c;
  return lock_dir + "/LCK.." + name;
}

// An installation whose port is the line: param.dat names dir/line, with a DOS-style
// ReceivePath, the five screens, files to send, and the far end's folders.
struct TransferInstallation {
  explicit TransferInstallation(std::size_t sample_size) {
    dir.Write("param.dat",
              dir / "line" + "\r\nreceive\\\r\nYES\r\n" + dir.path() + "\r\nreceive\r\n");
    for (const char* name : kScreenNames) dir.Write(name, ScreenImageFile(name));
    dir.MakeDirectory("receive");
    dir.MakeDirectory("remote/inbox");
    dir.Write("send/sample.bin", RandomBytes(sample_size, 1));
    dir.Write("send/notes.txt", "A few words.\r\n");
    dir.Write("-y", "A file, not an option.\r\n");
    dir.Write("remote/outbox/remote.bin", RandomBytes(sample_size, 2));
  }

  RunOptions Options() const {
    RunOptions options;
    options.program = Zolmar();
    options.directory = dir.path();
    options.timeout = 60s;
    return options;
  }

  // Runs zolmar with a peer running `command` on the far end, types the keys (and the answer at
  // the file name prompt), reads what the driver said while it waits for Enter, and waits until
  // zolmar has ended. Returns the screen as the driver left it, in one line.
  std::string Play(const std::string& command, bool remote_sends, std::string_view keys,
                   std::string_view answer = "", bool own_terminal = false,
                   const std::string& wrapper = "") {
    Peer peer(dir / "line", dir / (remote_sends ? "remote/outbox" : "remote/inbox"), command,
              dir / "peer.log", own_terminal);
    EXPECT_TRUE(peer.Listening()) << "the peer did not start: " << dir.Read("peer.log");
    device = peer.Device();
    RunOptions options = Options();
    if (!wrapper.empty()) {
      options.args = {"-c", wrapper + "; exec '" + options.program + "'"};
      options.program = "/bin/sh";
    }
    PtySession session(options);
    EXPECT_TRUE(session.WaitForText("TTYPE.BSV")) << session.ScreenText();
    session.Type(keys);
    if (!answer.empty()) {
      EXPECT_TRUE(session.WaitForText("Filename")) << session.ScreenText();
      session.Type(answer);
    }
    EXPECT_TRUE(session.WaitForText("press Enter to go on", kTransferDeadline))
        << session.ScreenText() << "\n"
        << dir.Read("peer.log");
    // The driver's words, with the rows joined again where the screen wrapped them.
    std::string said = session.ScreenText();
    std::erase(said, '\n');
    session.Type("\r");
    EXPECT_EQ(session.WaitForExit(10s), 0) << session.ScreenText();
    // The protocol went over the line, never onto the user's terminal.
    EXPECT_EQ(session.output().find(kZmodemHeader), std::string::npos);
    // The lock went with the driver.
    EXPECT_FALSE(fs::exists(LockFileOf(device))) << LockFileOf(device);
    peer.Stop(5s);
    return said;
  }

  TempDir dir;
  std::string device;
};

struct ProtocolCase {
  const char* name;
  const char* send_keys;
  const char* receive_keys;
  const char* peer_receives;
  const char* peer_sends;
  std::size_t size;  // YMODEM waits for each block: a smaller file keeps the test short
  const char* answer;
};
const ProtocolCase kLrzszCases[] = {
    {"ZMODEM", "B9", "B8", "rz", "sz remote.bin", (1 << 20) + 123,
     "send\\SAMPLE.BIN send/notes.txt -y\r"},
    {"YMODEM", "BD", "BC", "rz --ymodem", "sz --ymodem remote.bin", (48 << 10) + 5, "send/* -y\r"},
};

TEST(Transfer, SendsTheNamedFilesToLrzszOnTheFarEnd) {
  SKIP_WITHOUT("sz", "rz", "socat");
  for (const auto& c : kLrzszCases) {
    SCOPED_TRACE(c.name);
    TransferInstallation setup(c.size);
    std::string said = setup.Play(c.peer_receives, false, c.send_keys, c.answer);
    EXPECT_NE(said.find("the transfer ended well"), std::string::npos) << said;
    EXPECT_TRUE(setup.dir.Read("remote/inbox/sample.bin") == setup.dir.Read("send/sample.bin"))
        << "sent " << c.size << " bytes, " << setup.dir.Read("remote/inbox/sample.bin").size()
        << " arrived";
    EXPECT_EQ(setup.dir.Read("remote/inbox/notes.txt"), "A few words.\r\n");
    EXPECT_EQ(setup.dir.Read("remote/inbox/-y"), "A file, not an option.\r\n");
  }
}

TEST(Transfer, ReceivesFromLrzszIntoTheReceivePath) {
  SKIP_WITHOUT("sz", "rz", "socat");
  for (const auto& c : kLrzszCases) {
    SCOPED_TRACE(c.name);
    TransferInstallation setup(c.size);
    setup.Play(c.peer_sends, true, c.receive_keys);
    EXPECT_TRUE(setup.dir.Read("receive/remote.bin") == setup.dir.Read("remote/outbox/remote.bin"))
        << "sent " << c.size << " bytes, " << setup.dir.Read("receive/remote.bin").size()
        << " arrived";
  }
}

TEST(Transfer, TheRecoveryReceiveCompletesAReceiveThatWasCutOff) {
  SKIP_WITHOUT("sz", "rz", "socat");
  TransferInstallation setup((1 << 20) + 123);
  // The first receive may write 200 KiB (sh counts ulimit -f in blocks of 512 bytes).
  setup.Play("sz remote.bin", true, "B8", "", false, "ulimit -f 400");
  std::string full = setup.dir.Read("remote/outbox/remote.bin");
  std::string part = setup.dir.Read("receive/remote.bin");
  ASSERT_GT(part.size(), 0u);
  ASSERT_LT(part.size(), full.size());
  ASSERT_TRUE(part == full.substr(0, part.size())) << "what arrived is not the start of the file";

  setup.Play("sz remote.bin", true, "F2");
  EXPECT_TRUE(setup.dir.Read("receive/remote.bin") == full)
      << setup.dir.Read("receive/remote.bin").size() << " of " << full.size() << " bytes";
}

// Every superk form the menus build, at each rate, against G-Kermit on the far end (the driver
// runs C-Kermit).
TEST(Transfer, KermitSendsAndReceivesAtEachRate) {
  SKIP_WITHOUT("gkermit", "kermit", "socat");
  const struct {
    const char* keys;
    const char* peer;         // the far end's G-Kermit, in remote/inbox or remote/outbox
    const char* received_as;  // where the file lands
    const char* rate;
  } cases[] = {
      {"B51", "gkermit -X -i -P -r", "remote/inbox/sample.bin", "1200"},
      {"B72", "gkermit -X -i -P -r", "remote/inbox/sample.bin", "2400"},
      {"SD3", "gkermit -X -i -P -r", "remote/inbox/sample.bin", "9600"},
      {"B41", "gkermit -X -i -P -s remote.bin", "receive/remote.bin", "1200"},
      {"B62", "gkermit -X -i -P -s remote.bin", "receive/remote.bin", "2400"},
      {"SC3", "gkermit -X -i -P -s remote.bin", "receive/KEPT.BIN", "9600"},
      // A far end that names a place outside the receive folder: the file lands inside it.
      {"B43", "gkermit -X -i -P -a ../escape.bin -s remote.bin", "receive/escape.bin", "9600"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    TransferInstallation setup(3000 + 7);
    bool send = std::string_view(c.peer).ends_with("-r");
    std::string said = send
                           ? setup.Play(c.peer, false, c.keys, "send\\Sample.bin\r")
                           : setup.Play(c.peer, true, c.keys, c.keys[0] == 'S' ? "KEPT.BIN\r" : "");
    EXPECT_NE(said.find(std::string("at ") + c.rate + " bit/s"), std::string::npos) << said;
    EXPECT_NE(said.find("the transfer ended well"), std::string::npos) << said;
    std::string source = send ? "send/sample.bin" : "remote/outbox/remote.bin";
    EXPECT_TRUE(setup.dir.Read(c.received_as) == setup.dir.Read(source))
        << setup.dir.Read(c.received_as).size() << " bytes arrived";
    EXPECT_FALSE(setup.dir.Exists("escape.bin"));
  }
}

// Port tty: zolmar runs on the far side of a line as a user logged in over it would (socat
// gives it a terminal of its own as a getty would), and the user's side is picocom, a real
// serial terminal program, whose send and receive commands are lrzsz's.
TEST(Transfer, OverTheUsersOwnTerminalWithPicocom) {
  SKIP_WITHOUT("sz", "rz", "socat", "picocom");
  for (bool upload : {true, false}) {
    SCOPED_TRACE(upload ? "the user sends" : "the user receives");
    TransferInstallation setup(20000 + 11);
    setup.dir.Write("param.dat",
                    "tty\r\nreceive\\\r\nYES\r\n" + setup.dir.path() + "\r\nreceive\r\n");
    setup.dir.Write("user/upload.bin", RandomBytes(30000 + 13, 4));
    ::setenv("TERM", "xterm-256color", 1);
    ::unsetenv("ZOLMAR_DRIVER_PAUSE");
    // The login: socat starts zolmar once picocom opens the line.
    Peer login(setup.dir / "line", setup.dir.path(), Zolmar(), setup.dir / "login.log", true);
    ASSERT_TRUE(login.Listening()) << setup.dir.Read("login.log");
    RunOptions options;
    options.program = "/usr/bin/picocom";
    // lrzsz straight on a pseudo terminal loses the last bytes it writes when it ends (its drain
    // does not wait there), so picocom's commands run it through socat, as on a real line they
    // would not need to.
    setup.dir.Write("psz", "#!/bin/sh\nexec socat - \"EXEC:sz -vv $*\"\n", 0755);
    setup.dir.Write("prz", "#!/bin/sh\nexec socat - \"EXEC:rz -vv\"\n", 0755);
    options.args = {"--send-cmd", setup.dir / "psz", "--receive-cmd", setup.dir / "prz",
                    setup.dir / "line"};
    options.directory = setup.dir / "user";
    options.timeout = 60s;
    PtySession picocom(options);
    ASSERT_TRUE(picocom.WaitForText("TTYPE.BSV", 10s)) << picocom.ScreenText();
    if (upload) {
      picocom.Type("B8");
      ASSERT_TRUE(picocom.WaitForText("over this terminal")) << picocom.ScreenText();
      picocom.Type("\x01\x13");  // Ctrl-A Ctrl-S: picocom's send
      ASSERT_TRUE(picocom.WaitForText("*** file:")) << picocom.ScreenText();
      picocom.Type("upload.bin\r");
    } else {
      picocom.Type("B9");
      ASSERT_TRUE(picocom.WaitForText("Filename(s)")) << picocom.ScreenText();
      picocom.Type("send/sample.bin\r");
      ASSERT_TRUE(picocom.WaitForText("over this terminal")) << picocom.ScreenText();
      picocom.Type("\x01\x12");  // Ctrl-A Ctrl-R: picocom's receive
      ASSERT_TRUE(picocom.WaitForText("*** file:")) << picocom.ScreenText();
      picocom.Type("\r");
    }
    ASSERT_TRUE(picocom.WaitForText("press Enter to go on", kTransferDeadline))
        << picocom.ScreenText() << setup.dir.Read("login.log");
    std::string said = picocom.ScreenText();
    std::erase(said, '\n');
    EXPECT_NE(said.find("the transfer ended well"), std::string::npos) << said;
    picocom.Type("\r");
    login.Stop(10s);
    if (upload) {
      EXPECT_TRUE(setup.dir.Read("receive/upload.bin") == setup.dir.Read("user/upload.bin"))
          << setup.dir.Read("receive/upload.bin").size() << " bytes arrived";
    } else {
      EXPECT_TRUE(setup.dir.Read("user/sample.bin") == setup.dir.Read("send/sample.bin"))
          << setup.dir.Read("user/sample.bin").size() << " bytes arrived";
    }
  }
}

// The driver run on its own, with no terminal: what the line looks like before and after.
struct DirectRun {
  TempDir dir;
  RunOptions Options(std::string_view driver, std::vector<std::string> args) const {
    RunOptions options;
    options.program = Driver(driver);
    options.args = std::move(args);
    options.directory = dir.path();
    options.env["ZOLMAR_LOCK_DIR"] = dir / "locks";
    options.env["ZOLMAR_DRIVER_PAUSE"] = "0";
    return options;
  }
};

TEST(Transfer, ALockedLineIsRefusedAndAStaleLockTakenOver) {
  SKIP_WITHOUT("sz", "rz", "socat");
  DirectRun run;
  run.dir.MakeDirectory("locks");
  run.dir.MakeDirectory("inbox");
  run.dir.Write("file.bin", RandomBytes(5000, 3));
  std::string line = run.dir / "line";

  // Another program's lock file, of a process that lives (this one).
  {
    Peer peer(line, run.dir / "inbox", "rz", run.dir / "peer.log");
    ASSERT_TRUE(peer.Listening());
    std::string lock = LockFileOf(peer.Device(), run.dir / "locks");
    run.dir.Write("locks/" + fs::path(lock).filename().string(),
                  std::string(10 - std::to_string(::getpid()).size(), ' ') +
                      std::to_string(::getpid()) + "\n");
    RedirectedRun refused = RunRedirected(run.Options("dsz", {"port", line, "sz", "file.bin"}), "");
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_NE(refused.err.find("is in use by process " + std::to_string(::getpid())),
              std::string::npos)
        << refused.err;
    EXPECT_TRUE(fs::exists(lock)) << "another program's lock stays";
    fs::remove(lock);
  }
  // A program that holds the device with flock, as picocom does.
  {
    Peer peer(line, run.dir / "inbox", "rz", run.dir / "peer.log");
    ASSERT_TRUE(peer.Listening());
    int held = ::open(line.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    RedirectedRun refused = RunRedirected(run.Options("dsz", {"port", line, "sz", "file.bin"}), "");
    ::close(held);
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_NE(refused.err.find("is in use by another program"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(LockFileOf(peer.Device(), run.dir / "locks")));
  }
  EXPECT_FALSE(run.dir.Exists("inbox/file.bin")) << "nothing was transferred";

  // A lock whose process is gone is taken over, and removed after the transfer.
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  Peer peer(line, run.dir / "inbox", "rz", run.dir / "peer.log");
  ASSERT_TRUE(peer.Listening());
  std::string lock = LockFileOf(peer.Device(), run.dir / "locks");
  run.dir.Write("locks/" + fs::path(lock).filename().string(),
                std::string(10 - std::to_string(gone).size(), ' ') + std::to_string(gone) + "\n");
  RedirectedRun taken = RunRedirected(run.Options("dsz", {"port", line, "sz", "file.bin"}), "");
  EXPECT_EQ(taken.exit_code, 0) << taken.err;
  peer.Stop(5s);
  EXPECT_TRUE(run.dir.Read("inbox/file.bin") == run.dir.Read("file.bin"));
  EXPECT_FALSE(fs::exists(lock));
}

TEST(Transfer, SigtermCancelsTheTransferRemovesTheLockAndPutsTheLineBack) {
  SKIP_WITHOUT("sz", "rz", "socat");
  DirectRun run;
  run.dir.MakeDirectory("locks");
  std::string line = run.dir / "line";
  // A far end that never answers: the receive waits.
  Peer peer(line, run.dir.path(), "sleep 60", run.dir / "peer.log");
  ASSERT_TRUE(peer.Listening());
  std::string device = peer.Device();
  int watcher = ::open(device.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(watcher, 0);
  termios before{};
  ::tcgetattr(watcher, &before);
  std::string lock = LockFileOf(device, run.dir / "locks");

  PtySession session(run.Options("dsz", {"port", line, "rz"}));
  ASSERT_TRUE(session.WaitFor([&] { return fs::exists(lock); })) << session.ScreenText();
  EXPECT_EQ(run.dir.Read("locks/" + fs::path(lock).filename().string()),
            std::string(10 - std::to_string(session.pid()).size(), ' ') +
                std::to_string(session.pid()) + "\n");
  ASSERT_TRUE(session.WaitForText("receiving into")) << session.ScreenText();
  termios during{};
  ::tcgetattr(watcher, &during);
  EXPECT_NE(ModeString(during), ModeString(before)) << "the line is raw during the transfer";
  session.Signal(SIGTERM);
  EXPECT_EQ(session.WaitForExit(15s), 143) << session.ScreenText();
  EXPECT_FALSE(fs::exists(lock));
  termios after{};
  ::tcgetattr(watcher, &after);
  EXPECT_EQ(ModeString(after), ModeString(before));
  ::close(watcher);
}

TEST(Transfer, ALineThatGoesAwayEndsTheTransfer) {
  SKIP_WITHOUT("sz", "rz", "socat");
  DirectRun run;
  run.dir.MakeDirectory("locks");
  run.dir.Write("file.bin", RandomBytes(200000, 5));
  // The far end takes the call and hangs up at once.
  Peer peer(run.dir / "line", run.dir.path(), "sleep 0.5", run.dir / "peer.log");
  ASSERT_TRUE(peer.Listening());
  std::string lock = LockFileOf(peer.Device(), run.dir / "locks");
  auto start = std::chrono::steady_clock::now();
  RedirectedRun ended =
      RunRedirected(run.Options("dsz", {"port", run.dir / "line", "sz", "file.bin"}), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
  EXPECT_NE(ended.exit_code, 0) << ended.err;
  EXPECT_EQ(ended.err.find("ended well"), std::string::npos) << ended.err;
  EXPECT_FALSE(fs::exists(lock));
}

TEST(Transfer, ALineTheUserMayNotOpenIsNamedSo) {
  TempDir dir;
  // A terminal device of root's, mode 0620: the user nobody may not open it.
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ::grantpt(master);
  ::unlockpt(master);
  std::string device = ::ptsname(master);
  ::chmod(device.c_str(), 0600);
  RunOptions options;
  options.program = Driver("superk");
  options.args = {"p" + device, "s2400", "m", "rsb", "f", "/tmp"};
  options.env["ZOLMAR_DRIVER_PAUSE"] = "0";
  options.as_nobody = true;
  RedirectedRun run = RunRedirected(options, "");
  ::close(master);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find("you may not open " + device), std::string::npos) << run.err;
}

TEST(Transfer, DriverRefusesWhatItCannotUseBeforeTouchingTheLine) {
  const struct {
    const char* driver;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"dsz", {"port", "1", "sz"}, "no files to send"},
      {"dsz", {"port", "1", "sz", "send/sample.bin", "missing.bin"}, "missing.bin: no such file"},
      {"dsz",
       {"port", "1", "sz", "a;touch x", "$(touch y)", "`touch z`", "*.none"},
       "no such file"},
      {"dsz", {"port", "1", "sz", "send"}, "send: not a file"},
      {"dsz", {"port", "1", "rz", "nowhere\\"}, "nowhere\\: no such folder"},
      {"dsz", {"port", "1", "rz", "receive", "more"}, "usage"},
      {"dsz", {"port", "1", "xz"}, "usage"},
      {"dsz", {"1", "rz"}, "usage"},
      {"dsz", {"port", "COM0", "rz"}, "give a port number"},
      {"dsz", {"port", "/nonexistent/line", "rz"}, "there is no line /nonexistent/line"},
      {"superk", {"p1", "s1200", "m", "ss", "f", "send/*"}, "ss sends one file"},
      {"superk", {"p1", "s1234", "m", "rsb", "f"}, "cannot run at 1234 bit/s"},
      {"superk", {"p1", "s1200", "m", "xx", "f"}, "usage"},
      {"superk", {"p1", "s1200", "m", "rs", "f", "receive\\"}, "rs needs the name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    TempDir dir;
    dir.Write("send/sample.bin", "x");
    dir.Write("send/other.bin", "y");
    dir.MakeDirectory("receive");
    RunOptions options;
    options.program = Driver(c.driver);
    options.args = c.args;
    options.directory = dir.path();
    RedirectedRun run = RunRedirected(options, "");
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    for (const char* name : {"x", "y", "z"}) EXPECT_FALSE(dir.Exists(name)) << name;
  }
}

TEST(Transfer, OtherDriversSayTheyAreNotAvailable) {
  for (const char* driver : {"jmodem", "lynx", "mlink16", "cmodem"}) {
    SCOPED_TRACE(driver);
    RunOptions options;
    options.program = Driver(driver);
    options.args = {"s1", "FOO.ZIP"};
    RedirectedRun run = RunRedirected(options, "");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find(std::string(driver) + ": there is no Linux implementation"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("ZMODEM (batch menu 8 receives, 9 sends"), std::string::npos) << run.err;
  }
}

// Key 0 of the batch menu runs the shipped lynx driver, never a program of that name that comes
// first on PATH (Debian's web browser is called lynx).
TEST(Transfer, TheLynxOnPathIsNotRun) {
  TempDir dir;
  dir.Write("param.dat", "1\r\nreceive\\\r\nYES\r\n" + dir.path() + "\r\nreceive\r\n");
  for (const char* name : kScreenNames) dir.Write(name, ScreenImageFile(name));
  dir.Write("bin/lynx", "#!/bin/sh\ntouch '" + dir / "browser-ran" + "'\n", 0755);
  RunOptions options;
  options.program = Zolmar();
  options.directory = dir.path();
  options.env["PATH"] = dir / "bin" + ":" + options.env["PATH"];
  options.env["ZOLMAR_DRIVERS"] = dir / "bin";
  PtySession session(options);
  ASSERT_TRUE(session.WaitForText("TTYPE.BSV")) << session.ScreenText();
  session.Type("B0");
  ASSERT_TRUE(session.WaitForText("press Enter to go on")) << session.ScreenText();
  EXPECT_NE(session.ScreenText().find("lynx: there is no Linux implementation"), std::string::npos)
      << session.ScreenText();
  session.Type("\r");
  EXPECT_EQ(session.WaitForExit(), 0);
  EXPECT_FALSE(dir.Exists("browser-ran"));
}

TEST(Transfer, DemoScriptReceivesAFileAndTearsDownThePeer) {
  SKIP_WITHOUT("sz", "rz", "socat");
  TempDir dir;
  RunOptions options;
  options.program = std::string(kSourceDir) + "/scripts/demo";
  options.args = {"--no-build", "--build-dir", fs::path(kZolmar).parent_path().string(), "--dir",
                  dir / "demo"};
  options.timeout = 60s;
  PtySession session(options);
  ASSERT_TRUE(session.WaitForText("Press Enter to start", 10s)) << session.ScreenText();
  session.Type("\r");
  ASSERT_TRUE(session.WaitForText("What kind of transfer?", 10s)) << session.ScreenText();
  session.Type("B8");
  ASSERT_TRUE(session.WaitForText("press Enter to go on", kTransferDeadline))
      << session.ScreenText();
  session.Type("\r");
  EXPECT_EQ(session.WaitForExit(20s), 0) << session.ScreenText();
  EXPECT_NE(session.ScreenText().find("remote.bin"), std::string::npos) << session.ScreenText();
  EXPECT_TRUE(dir.Read("demo/receive/remote.bin") == dir.Read("demo/remote/outbox/remote.bin"));
  EXPECT_EQ(dir.Read("demo/receive/remote.bin").size(), 1u << 20);
  EXPECT_FALSE(dir.Exists("demo/line"));  // socat removes it when it ends
}

}  // namespace
}  // namespace zolmar::e2e
