// Real transfers through the menus: the demo's dsz driver runs lrzsz over a pseudo serial line
// made by socat, and the demo's peer answers at the far end. What arrives is compared byte for
// byte with what was sent. Needs lrzsz and socat; the tests are skipped without them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

const std::string kDemo = std::string(kSourceDir) + "/demo";
constexpr auto kTransferDeadline = 40s;
// The start of a ZMODEM hex header (ZRQINIT or ZRINIT), as it would look on a terminal that
// got the protocol instead of the line.
constexpr std::string_view kZmodemHeader =
    "**\x18"
    "B0";

bool Installed(const char* program) {
  for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
    if (::access((std::string(dir) + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

#define SKIP_WITHOUT_LRZSZ_AND_SOCAT()                                                      \
  if (!Installed("sz") || !Installed("rz") || !Installed("socat")) {                        \
    GTEST_SKIP() << "real transfers need lrzsz and socat (apt-get install -y lrzsz socat)"; \
  }

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

// The demo's remote peer answering one call on dir/line, with dir/remote/inbox and
// dir/remote/outbox. Its PID is socat's: ending it ends everything under it.
class Peer {
 public:
  explicit Peer(const TempDir& dir) : line_(dir / "line") {
    std::string program = kDemo + "/peer";
    std::string inbox = dir / "remote/inbox";
    std::string outbox = dir / "remote/outbox";
    std::string log = dir / "peer.log";
    std::vector<char*> argv = {program.data(), line_.data(), inbox.data(), outbox.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    int failed = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) pid_ = -1;
  }

  ~Peer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + 5s;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
  }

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

 private:
  std::string line_;
  pid_t pid_ = -1;
};

// A demo installation: param.dat with a DOS-style ReceivePath, the five screens (each shows
// its own name), the demo's drivers on PATH, and files on both sides of the line.
struct TransferInstallation {
  explicit TransferInstallation(std::size_t sample_size) {
    dir.Write("param.dat", "1\r\nreceive\\\r\nYES\r\n" + dir.path() + "\r\nreceive\r\n");
    for (const char* name : kScreenNames) dir.Write(name, ScreenImageFile(name));
    dir.MakeDirectory("receive");
    dir.MakeDirectory("remote/inbox");
    dir.Write("send/sample.bin", RandomBytes(sample_size, 1));
    dir.Write("send/notes.txt", "A few words.\r\n");
    dir.Write("-y", "A file, not an option.\r\n");
    dir.Write("remote/outbox/remote.bin", RandomBytes(sample_size, 2));
    dir.Write("remote/outbox/remote.txt", "A few words from afar.\r\n");
  }

  RunOptions Options(const std::string& first_on_path = "") const {
    RunOptions options;
    options.directory = dir.path();
    options.timeout = 60s;
    options.env["ZOLMAR_DEMO_LINE"] = dir / "line";
    options.env["PATH"] = first_on_path + kDemo + "/drivers:" + options.env["PATH"];
    return options;
  }

  // Runs zolmar with the peer listening, types the keys (and the answer at the file name
  // prompt), and waits until it has ended.
  void Play(std::string_view keys, std::string_view answer = "",
            const std::string& first_on_path = "") {
    Peer peer(dir);
    ASSERT_TRUE(peer.Listening()) << "the peer did not start: " << dir.Read("peer.log");
    PtySession session(Options(first_on_path));
    ASSERT_TRUE(session.WaitForText("TTYPE.BSV")) << session.ScreenText();
    session.Type(keys);
    if (!answer.empty()) {
      ASSERT_TRUE(session.WaitForText("Filename(s)")) << session.ScreenText();
      session.Type(answer);
    }
    EXPECT_EQ(session.WaitForExit(kTransferDeadline), 0) << session.ScreenText() << "\n"
                                                         << dir.Read("peer.log");
    // The protocol went over the line, never onto the user's terminal.
    EXPECT_EQ(session.output().find(kZmodemHeader), std::string::npos);
  }

  TempDir dir;
};

struct ProtocolCase {
  const char* name;
  const char* send_keys;
  const char* receive_keys;
  std::size_t size;  // YMODEM waits for each block: a smaller file keeps the test short
  const char* answer;
};
const ProtocolCase kProtocols[] = {
    {"ZMODEM", "B9", "B8", (1 << 20) + 123, "send\\SAMPLE.BIN send/notes.txt -y\r"},
    {"YMODEM", "BD", "BC", (48 << 10) + 5, "send/* -y\r"},
};

TEST(Transfer, SendsTheNamedFilesToTheRemoteSystem) {
  SKIP_WITHOUT_LRZSZ_AND_SOCAT();
  for (const auto& c : kProtocols) {
    SCOPED_TRACE(c.name);
    TransferInstallation setup(c.size);
    setup.Play(c.send_keys, c.answer);
    EXPECT_TRUE(setup.dir.Read("remote/inbox/sample.bin") == setup.dir.Read("send/sample.bin"))
        << "sent " << c.size << " bytes, " << setup.dir.Read("remote/inbox/sample.bin").size()
        << " arrived";
    EXPECT_EQ(setup.dir.Read("remote/inbox/notes.txt"), "A few words.\r\n");
    EXPECT_EQ(setup.dir.Read("remote/inbox/-y"), "A file, not an option.\r\n");
  }
}

TEST(Transfer, ReceivesTheRemoteSystemsFilesIntoTheReceivePath) {
  SKIP_WITHOUT_LRZSZ_AND_SOCAT();
  for (const auto& c : kProtocols) {
    SCOPED_TRACE(c.name);
    TransferInstallation setup(c.size);
    setup.Play(c.receive_keys);
    EXPECT_TRUE(setup.dir.Read("receive/remote.bin") == setup.dir.Read("remote/outbox/remote.bin"))
        << "sent " << c.size << " bytes, " << setup.dir.Read("receive/remote.bin").size()
        << " arrived";
    EXPECT_EQ(setup.dir.Read("receive/remote.txt"), "A few words from afar.\r\n");
  }
}

TEST(Transfer, TheRecoveryReceiveCompletesAReceiveThatWasCutOff) {
  SKIP_WITHOUT_LRZSZ_AND_SOCAT();
  TransferInstallation setup((1 << 20) + 123);
  // The first receive may write 200 KiB (sh counts ulimit -f in blocks of 512 bytes).
  setup.dir.Write("limited/dsz",
                  "#!/bin/sh\nulimit -f 400\nexec '" + kDemo + "/drivers/dsz' \"$@\"\n", 0755);
  setup.Play("B8", "", setup.dir / "limited:");
  std::string full = setup.dir.Read("remote/outbox/remote.bin");
  std::string part = setup.dir.Read("receive/remote.bin");
  ASSERT_GT(part.size(), 0u);
  ASSERT_LT(part.size(), full.size());
  ASSERT_TRUE(part == full.substr(0, part.size())) << "what arrived is not the start of the file";

  setup.Play("F2");
  EXPECT_TRUE(setup.dir.Read("receive/remote.bin") == full)
      << setup.dir.Read("receive/remote.bin").size() << " of " << full.size() << " bytes";
}

TEST(Transfer, DriverRefusesWhatItCannotUseBeforeTouchingTheLine) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"port", "1", "sz"}, "no files to send"},
      {{"port", "1", "sz", "send/sample.bin", "missing.bin"}, "missing.bin: no such file"},
      {{"port", "1", "sz", "a;touch x", "$(touch y)", "`touch z`", "*.none"}, "no such file"},
      {{"port", "1", "rz", "nowhere\\"}, "nowhere/: no such directory"},
      {{"port", "1", "rz", "receive", "more"}, "usage"},
      {{"port", "1", "xz"}, "usage"},
      {{"1", "rz"}, "usage"},
      {{"port", "COM0", "rz"}, "give a port number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    TransferInstallation setup(16);
    RunOptions options = setup.Options();
    options.program = kDemo + "/drivers/dsz";
    options.args = c.args;
    options.env.erase("ZOLMAR_DEMO_LINE");
    if (c.args[1] == "1") options.env["ZOLMAR_DEMO_LINE"] = setup.dir / "no-line";
    RedirectedRun run = RunRedirected(options, "");
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    for (const char* name : {"x", "y", "z"}) EXPECT_FALSE(setup.dir.Exists(name)) << name;
  }
  // A command line it takes, on a line that is not there.
  TransferInstallation setup(16);
  RunOptions options = setup.Options();
  options.program = kDemo + "/drivers/dsz";
  options.args = {"port", "1", "sz", "send/sample.bin"};
  options.env["ZOLMAR_DEMO_LINE"] = setup.dir / "no-line";
  RedirectedRun run = RunRedirected(options, "");
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find("no line at " + setup.dir / "no-line"), std::string::npos) << run.err;
}

TEST(Transfer, OtherDriversSayTheyAreNotAvailable) {
  for (const char* driver : {"jmodem", "lynx", "superk", "mlink16", "cmodem"}) {
    SCOPED_TRACE(driver);
    RunOptions options;
    options.program = kDemo + "/drivers/" + driver;
    options.args = {"s1", "FOO.ZIP"};
    RedirectedRun run = RunRedirected(options, "");
    EXPECT_NE(run.exit_code, 0);
    EXPECT_NE(run.err.find(std::string(driver) + ": this transfer protocol is not available"),
              std::string::npos)
        << run.err;
  }
}

TEST(Transfer, DemoScriptReceivesAFileAndTearsDownThePeer) {
  SKIP_WITHOUT_LRZSZ_AND_SOCAT();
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
  ASSERT_TRUE(session.WaitForText("Press Enter to go on", kTransferDeadline))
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
