// Real transfers with the shipped drivers over a pseudo serial line that socat makes, against
// programs no one here wrote on the far end: lrzsz for ZMODEM and YMODEM, G-Kermit and C-Kermit
// for Kermit. What arrives is compared byte for byte with what was sent. The line's lock, its
// refusals, what the user sees of a transfer and the driver lookup are checked here too; what a
// hostile far end tries is in far_end_test.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "harness/installation.h"
#include "harness/transfer_line.h"

namespace zolmar::e2e {
namespace {

namespace fs = std::filesystem;

bool Has(const std::string& said, std::string_view words) {
  return said.find(words) != std::string::npos;
}

// ZMODEM and YMODEM with lrzsz on the far end, each way.
struct LrzszCase {
  const char* name;
  const char* send_keys;
  const char* receive_keys;
  const char* peer_receives;
  const char* peer_sends;
  std::size_t size;  // YMODEM waits for each block: a smaller file keeps the test short
  const char* answer;
};
void PrintTo(const LrzszCase& c, std::ostream* out) { *out << c.name; }
class Lrzsz : public testing::TestWithParam<LrzszCase> {};

TEST_P(Lrzsz, SendsTheNamedFiles) {
  SKIP_WITHOUT("sz", "rz", "socat");
  const LrzszCase& c = GetParam();
  TransferInstallation setup(c.size);
  std::string said = setup.Play(c.peer_receives, false, c.send_keys, c.answer);
  EXPECT_TRUE(Has(said, "sent sample.bin (" + std::to_string(c.size) + " bytes)")) << said;
  EXPECT_TRUE(Has(said, "the transfer ended well: 3 files,")) << said;
  EXPECT_TRUE(setup.dir.Read("remote/inbox/sample.bin") == setup.dir.Read("send/sample.bin"))
      << "sent " << c.size << " bytes, " << setup.dir.Read("remote/inbox/sample.bin").size()
      << " arrived";
  EXPECT_EQ(setup.dir.Read("remote/inbox/notes.txt"), "A few words.\r\n");
  EXPECT_EQ(setup.dir.Read("remote/inbox/-y"), "A file, not an option.\r\n");
}

TEST_P(Lrzsz, ReceivesIntoTheReceivePath) {
  SKIP_WITHOUT("sz", "rz", "socat");
  const LrzszCase& c = GetParam();
  TransferInstallation setup(c.size);
  std::string said = setup.Play(c.peer_sends, true, c.receive_keys);
  EXPECT_TRUE(Has(said, "stored receive/remote.bin (" + std::to_string(c.size) + " bytes)"))
      << said;
  EXPECT_TRUE(setup.dir.Read("receive/remote.bin") == setup.dir.Read("remote/outbox/remote.bin"))
      << "sent " << c.size << " bytes, " << setup.dir.Read("receive/remote.bin").size()
      << " arrived";
  // Nothing of the private folder is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(setup.dir / "receive"), {}), 1);
  // The log has the file's line: time, driver, protocol, direction, line, path, bytes,
  // seconds, rate, result.
  auto log = setup.Log();
  ASSERT_EQ(log.size(), 1u) << setup.dir.Read("transfers.log");
  ASSERT_EQ(log[0].size(), 10u);
  EXPECT_EQ(std::vector<std::string>(log[0].begin() + 1, log[0].begin() + 6),
            (std::vector<std::string>{"dsz", c.name, "receive", setup.dir / "line",
                                      setup.dir / "receive/remote.bin"}));
  EXPECT_EQ(log[0][6], std::to_string(c.size));
  EXPECT_EQ(log[0][9], "complete");
}

INSTANTIATE_TEST_SUITE_P(
    Transfer, Lrzsz,
    testing::Values(LrzszCase{"ZMODEM", "B9", "B8", "rz", "sz remote.bin", (1 << 20) + 123,
                              "send\\SAMPLE.BIN send/notes.txt -y\r"},
                    LrzszCase{"YMODEM", "BD", "BC", "rz --ymodem", "sz --ymodem remote.bin",
                              (48 << 10) + 5, "send/* -y\r"}),
    [](const testing::TestParamInfo<LrzszCase>& param) { return std::string(param.param.name); });

// A log that cannot be written is said once; the transfer goes on and ends well.
TEST(Transfer, ALogThatCannotBeWrittenFailsNoTransfer) {
  SKIP_WITHOUT("sz", "rz", "socat");
  TransferInstallation setup(2000);
  setup.env["ZOLMAR_LOG"] = setup.dir / "param.dat/transfers.log";  // under a file: no folder
  std::string said = setup.Play("sz remote.bin", true, "B8");
  EXPECT_TRUE(Has(said, "the transfer log " + setup.dir / "param.dat/transfers.log" +
                            " cannot be written (Not a directory): this transfer is not in it"))
      << said;
  EXPECT_TRUE(Has(said, "the transfer ended well")) << said;
  EXPECT_TRUE(setup.dir.Read("receive/remote.bin") == setup.dir.Read("remote/outbox/remote.bin"));
}

TEST(Transfer, TheRecoveryReceiveCompletesAReceiveThatWasCutOff) {
  SKIP_WITHOUT("sz", "rz", "socat");
  TransferInstallation setup((1 << 20) + 123);
  std::string full = setup.dir.Read("remote/outbox/remote.bin");
  // The first receive may write 200 KiB (sh counts ulimit -f in blocks of 512 bytes).
  std::string said = setup.Play("sz remote.bin", true, "B8", "", false, "ulimit -f 400");
  EXPECT_TRUE(
      Has(said, "of " + std::to_string(full.size()) + " bytes: kept as receive/remote.bin.partial"))
      << said;
  EXPECT_TRUE(Has(said, "the transfer failed")) << said;
  EXPECT_FALSE(setup.dir.Exists("receive/remote.bin"));
  std::string part = setup.dir.Read("receive/remote.bin.partial");
  ASSERT_GT(part.size(), 0u);
  ASSERT_LT(part.size(), full.size());
  ASSERT_TRUE(part == full.substr(0, part.size())) << "what arrived is not the start of the file";
  auto log = setup.Log();
  ASSERT_EQ(log.size(), 1u) << setup.dir.Read("transfers.log");
  EXPECT_EQ(log[0][5], setup.dir / "receive/remote.bin.partial");
  EXPECT_EQ(log[0][6], std::to_string(part.size()));
  EXPECT_EQ(log[0][9], "failed: cut off");

  // A plain receive of the same file leaves the cut-off file alone and stores the whole one.
  said = setup.Play("sz remote.bin", true, "B8");
  EXPECT_TRUE(setup.dir.Read("receive/remote.bin") == full);
  EXPECT_TRUE(setup.dir.Read("receive/remote.bin.partial") == part);
  fs::remove(setup.dir / "receive/remote.bin");

  said = setup.Play("sz remote.bin", true, "F2");
  EXPECT_TRUE(Has(said, "completed receive/remote.bin")) << said;
  EXPECT_TRUE(setup.dir.Read("receive/remote.bin") == full)
      << setup.dir.Read("receive/remote.bin").size() << " of " << full.size() << " bytes";
  EXPECT_FALSE(setup.dir.Exists("receive/remote.bin.partial"));
}

// Every superk form the menus build, at each rate, with C-Kermit on the far end (as sender and
// as receiver), and each form with G-Kermit; the driver runs C-Kermit. The file is longer than
// a packet of either kind.
struct KermitCase {
  std::string keys;  // menu keys, the rate's key last
  bool send;         // the user sends
  bool single;       // the single-file menu, which asks for a name either way
  std::string peer;  // "ckermit" or "gkermit"
  std::string rate;
};
void PrintTo(const KermitCase& c, std::ostream* out) { *out << c.keys << " " << c.peer; }
class Kermit : public testing::TestWithParam<KermitCase> {};

std::vector<KermitCase> KermitCases() {
  const struct {
    const char* keys;
    bool send;
    bool single;
  } forms[] = {{"SC", false, true}, {"SD", true, true},   {"B4", false, false},
               {"B5", true, false}, {"B6", false, false}, {"B7", true, false}};
  const struct {
    const char* key;
    const char* rate;
  } rates[] = {{"1", "1200"}, {"2", "2400"}, {"3", "9600"}};
  std::vector<KermitCase> cases;
  for (const auto& form : forms) {
    for (const auto& rate : rates) {
      cases.push_back(
          {std::string(form.keys) + rate.key, form.send, form.single, "ckermit", rate.rate});
    }
    cases.push_back({std::string(form.keys) + "3", form.send, form.single, "gkermit", "9600"});
  }
  return cases;
}

TEST_P(Kermit, MovesAFileLongerThanAPacket) {
  SKIP_WITHOUT("gkermit", "kermit", "socat");
  const KermitCase& c = GetParam();
  TransferInstallation setup(20000 + 7);
  std::string command;
  if (c.peer == "gkermit") {
    command = c.send ? "gkermit -X -i -P -r" : "gkermit -X -i -P -s remote.bin";
  } else {
    command = c.send ? "kermit -Y -q -H -i -r" : "kermit -Y -q -H -i -s remote.bin";
  }
  std::string answer = c.send ? "send\\Sample.bin\r" : c.single ? "KEPT.BIN\r" : "";
  std::string said = setup.Play(command, !c.send, c.keys, answer, c.peer == "ckermit");
  EXPECT_TRUE(Has(said, "at " + c.rate + " bit/s")) << said;
  EXPECT_TRUE(Has(said, "the transfer ended well: 1 file, 20007 bytes")) << said;
  std::string arrived = c.send     ? "remote/inbox/sample.bin"
                        : c.single ? "receive/KEPT.BIN"
                                   : "receive/remote.bin";
  std::string source = c.send ? "send/sample.bin" : "remote/outbox/remote.bin";
  EXPECT_TRUE(setup.dir.Read(arrived) == setup.dir.Read(source))
      << setup.dir.Read(arrived).size() << " bytes arrived in " << arrived;
  auto log = setup.Log();
  ASSERT_EQ(log.size(), 1u) << setup.dir.Read("transfers.log");
  EXPECT_EQ(log[0][2], "Kermit");
  EXPECT_EQ(log[0][5], setup.dir / (c.send ? "send/sample.bin" : arrived));
  EXPECT_EQ(log[0][9], "complete");
}

INSTANTIATE_TEST_SUITE_P(Transfer, Kermit, testing::ValuesIn(KermitCases()),
                         [](const testing::TestParamInfo<KermitCase>& param) {
                           return param.param.keys + "_" + param.param.peer;
                         });

// The classic sends prefix every control character, so that a minimal Kermit (a boot loader's)
// that takes nothing else can receive them: the bytes on the line are read as they pass to a
// C-Kermit told to prefix everything itself. The long-packet form may send them bare.
TEST(Transfer, AClassicKermitSendPrefixesEveryControlCharacter) {
  SKIP_WITHOUT("kermit", "socat");
  for (const char* keys : {"B53", "B73"}) {
    SCOPED_TRACE(keys);
    TransferInstallation setup(20000 + 7);
    std::string receiver = setup.FarEndScript(
        "minimal-receiver", "exec kermit -Y -q -H -i -C 'set prefixing all, receive, exit'", false);
    std::string peer =
        setup.FarEndScript("tap",
                           "exec socat -r '" + setup.dir / "from-driver" + "' - EXEC:" + receiver +
                               ",pty,raw,echo=0,setsid,ctty",
                           false);
    std::string said = setup.Play(peer, false, keys, "send\\Sample.bin\r");
    EXPECT_TRUE(Has(said, "the transfer ended well")) << said;
    EXPECT_TRUE(setup.dir.Read("remote/inbox/sample.bin") == setup.dir.Read("send/sample.bin"));
    // Inside the packets (from the mark, SOH, to the end, CR): no control character, C0 or C1.
    std::size_t bare = 0;
    for (char c : setup.dir.Read("from-driver")) {
      auto u = static_cast<unsigned char>(c);
      bool control = u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0xFF;
      if (control && u != 0x01 && u != 0x0D) ++bare;
    }
    if (std::string_view(keys) == "B53") {
      EXPECT_EQ(bare, 0u);
    } else {
      EXPECT_GT(bare, 0u) << "the long-packet form is not held back";
    }
  }
}

// Nothing of C-Kermit's own (its greeting, its prompt) goes onto the line: on port tty it would
// land on the user's screen. What the driver writes is read off the line on its way.
TEST(Transfer, NothingOfCKermitsOwnGoesOntoTheLine) {
  SKIP_WITHOUT("kermit", "socat");
  TransferInstallation setup(5000);
  std::string sender =
      setup.FarEndScript("kermit-sender", "exec kermit -Y -q -H -i -s remote.bin", true);
  std::string peer = setup.FarEndScript("tap",
                                        "exec socat -r '" + setup.dir / "from-driver" +
                                            "' - EXEC:" + sender + ",pty,raw,echo=0,setsid,ctty",
                                        true);
  std::string said = setup.Play(peer, true, "B43");
  EXPECT_TRUE(Has(said, "the transfer ended well")) << said;
  std::string line = setup.dir.Read("from-driver");
  for (const char* chatter : {"Copyright", "Kermit", "C-Kermit>", "Columbia"}) {
    EXPECT_EQ(line.find(chatter), std::string::npos) << chatter;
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
    ::setenv("ZOLMAR_DRIVER_WAITS", "settle=1", 1);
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
    std::string said = Words(picocom.ScreenText());
    EXPECT_TRUE(Has(said, "the transfer ended well")) << said;
    // The terminal is raw after the transfer: every line the driver writes ends with CR LF, so
    // each starts in the first column; nothing of C-Kermit's or lrzsz's own is on the screen.
    for (int row = 1; row <= 25; ++row) {
      std::string text = picocom.RowText(row);
      if (text.find("dsz:") != std::string::npos) {
        EXPECT_EQ(text.find("dsz:"), 0u) << text;
      }
    }
    EXPECT_EQ(said.find("Copyright"), std::string::npos) << said;
    picocom.Type("\r");
    login.Stop(10s);
    ::unsetenv("ZOLMAR_DRIVER_WAITS");
    if (upload) {
      EXPECT_TRUE(setup.dir.Read("receive/upload.bin") == setup.dir.Read("user/upload.bin"))
          << setup.dir.Read("receive/upload.bin").size() << " bytes arrived";
    } else {
      EXPECT_TRUE(setup.dir.Read("user/sample.bin") == setup.dir.Read("send/sample.bin"))
          << setup.dir.Read("user/sample.bin").size() << " bytes arrived";
    }
  }
}

// The driver run on its own, without zolmar: what the line and the lock look like.
struct DirectRun {
  DirectRun() { dir.MakeDirectory("locks"); }
  RunOptions Options(std::string_view driver, std::vector<std::string> args) const {
    RunOptions options;
    options.program = Driver(driver);
    options.args = std::move(args);
    options.directory = dir.path();
    options.env["ZOLMAR_LOCK_DIR"] = dir / "locks";
    options.env["ZOLMAR_DRIVER_PAUSE"] = "0";
    options.env["ZOLMAR_DRIVER_WAITS"] = "cancel=2,hangup=2,drain=1";
    return options;
  }
  std::string WriteLock(const std::string& device, pid_t pid, std::string_view rest = "\n") const {
    std::string lock = LockFileOf(device, dir / "locks");
    std::string number = std::to_string(pid);
    dir.Write("locks/" + fs::path(lock).filename().string(),
              std::string(10 - number.size(), ' ') + number + std::string(rest));
    return lock;
  }
  TempDir dir;
};

TEST(Transfer, ALockedLineIsRefusedAndAStaleLockTakenOver) {
  SKIP_WITHOUT("sz", "rz", "socat");
  DirectRun run;
  run.dir.MakeDirectory("inbox");
  run.dir.Write("file.bin", RandomBytes(5000, 3));
  std::string line = run.dir / "line";
  std::string self = std::to_string(::getpid());

  // Another program's lock file, of a process that lives (this one), in the two forms in use.
  for (std::string_view rest : {"\n", " minicom root\n"}) {
    Peer peer(line, run.dir / "inbox", "rz", run.dir / "peer.log");
    ASSERT_TRUE(peer.Listening());
    std::string lock = run.WriteLock(peer.Device(), ::getpid(), rest);
    RedirectedRun refused = RunRedirected(run.Options("dsz", {"port", line, "sz", "file.bin"}), "");
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_TRUE(Has(Words(refused.err), "(process " + self + ") (lock file " + lock + ")"))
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
    EXPECT_TRUE(Has(refused.err, "is in use by another program")) << refused.err;
    EXPECT_FALSE(fs::exists(LockFileOf(peer.Device(), run.dir / "locks")));
  }
  EXPECT_FALSE(run.dir.Exists("inbox/file.bin")) << "nothing was transferred";

  // A lock whose process is gone is taken over, and removed after the transfer.
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  Peer peer(line, run.dir / "inbox", "rz", run.dir / "peer.log");
  ASSERT_TRUE(peer.Listening());
  std::string lock = run.WriteLock(peer.Device(), gone);
  RedirectedRun taken = RunRedirected(run.Options("dsz", {"port", line, "sz", "file.bin"}), "");
  EXPECT_EQ(taken.exit_code, 0) << taken.err;
  peer.Stop(5s);
  EXPECT_TRUE(run.dir.Read("inbox/file.bin") == run.dir.Read("file.bin"));
  EXPECT_FALSE(fs::exists(lock));
}

// Anyone may make a FIFO at a lock file's name in /run/lock: opened for reading, it would hold
// every driver forever.
TEST(Transfer, AFifoAtTheLockPathIsRefusedWithoutWaiting) {
  SKIP_WITHOUT("socat");
  DirectRun run;
  Peer peer(run.dir / "line", run.dir.path(), "sleep 20", run.dir / "peer.log");
  ASSERT_TRUE(peer.Listening());
  std::string lock = LockFileOf(peer.Device(), run.dir / "locks");
  ASSERT_EQ(::mkfifo(lock.c_str(), 0666), 0);
  auto start = std::chrono::steady_clock::now();
  RedirectedRun refused = RunRedirected(run.Options("dsz", {"port", run.dir / "line", "rz"}), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_TRUE(Has(Words(refused.err), lock + " is not a lock file")) << refused.err;
  struct stat info {};
  ASSERT_EQ(::lstat(lock.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "what is not ours stays";
}

TEST(Transfer, SigtermCancelsTheTransferAtOnceRemovesTheLockAndPutsTheLineBack) {
  SKIP_WITHOUT("sz", "rz", "socat");
  DirectRun run;
  std::string line = run.dir / "line";
  // A far end that never answers: the receive waits.
  Peer peer(line, run.dir.path(), "sleep 60", run.dir / "peer.log");
  ASSERT_TRUE(peer.Listening());
  std::string device = peer.Device();
  auto mode = [&] {
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios settings{};
    ::tcgetattr(fd, &settings);
    ::close(fd);
    return ModeString(settings);
  };
  std::string before = mode();
  std::string lock = LockFileOf(device, run.dir / "locks");

  PtySession session(run.Options("dsz", {"port", line, "rz"}));
  ASSERT_TRUE(session.WaitFor([&] { return fs::exists(lock); })) << session.ScreenText();
  EXPECT_EQ(run.dir.Read("locks/" + fs::path(lock).filename().string()),
            std::string(10 - std::to_string(session.pid()).size(), ' ') +
                std::to_string(session.pid()) + "\n");
  ASSERT_TRUE(session.WaitForText("receiving into")) << session.ScreenText();
  // The folder received into is named by its path, never as ".".
  EXPECT_TRUE(Has(Words(session.ScreenText()), "receiving into " + run.dir.path()))
      << session.ScreenText();
  EXPECT_NE(mode(), before) << "the line is raw during the transfer";
  auto signalled = std::chrono::steady_clock::now();
  session.Signal(SIGTERM);
  EXPECT_EQ(session.WaitForExit(15s), 143) << session.ScreenText();
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, 3s);
  EXPECT_TRUE(Has(Words(session.ScreenText()), "the transfer was cancelled"))
      << session.ScreenText();
  EXPECT_FALSE(fs::exists(lock));
  EXPECT_EQ(mode(), before);
}

// Ctrl-C in the menu's terminal during a transfer: the driver cancels it, and what it says
// stays on the screen until Enter.
TEST(Transfer, ACancelledTransfersResultStaysUntilEnter) {
  SKIP_WITHOUT("sz", "rz", "socat");
  TransferInstallation setup(1000);
  Peer peer(setup.dir / "line", setup.dir / "remote/outbox", "sleep 60", setup.dir / "peer.log");
  ASSERT_TRUE(peer.Listening());
  RunOptions options = setup.Options();
  options.env["ZOLMAR_DRIVER_PAUSE"] = "60";
  PtySession session(options);
  ASSERT_TRUE(session.WaitForText("TTYPE.BSV")) << session.ScreenText();
  session.Type("B8");
  ASSERT_TRUE(session.WaitForText("receiving into")) << session.ScreenText();
  session.Type("\x03");
  ASSERT_TRUE(session.WaitForText("press Enter to go on", 10s)) << session.ScreenText();
  EXPECT_TRUE(Has(Words(session.ScreenText()), "the transfer was cancelled"));
  session.Settle(1s);
  EXPECT_TRUE(session.running()) << "the result waits for Enter";
  EXPECT_TRUE(Has(Words(session.ScreenText()), "the transfer was cancelled"));
  session.Type("\r");
  EXPECT_EQ(session.WaitForExit(10s), 0);
  auto log = setup.Log();
  ASSERT_EQ(log.size(), 1u) << setup.dir.Read("transfers.log");
  EXPECT_EQ(log[0][5], "-") << "no file got under way";
  EXPECT_EQ(log[0][9], "cancelled");
}

// The user's terminal shows, at least once a second, the file, its bytes so far of its length,
// the rate and the time; the driver's lines fit in 80 columns.
TEST(Transfer, ATransferShowsItsProgressAndItsResultInEightyColumns) {
  SKIP_WITHOUT("sz", "rz", "socat", "pv");
  TransferInstallation setup(1000);
  setup.dir.Write("remote/outbox/a-rather-long-name-for-a-file-that-arrives-slowly.bin",
                  RandomBytes(150000, 7));
  // A far end at about 40 kB/s: the transfer takes four seconds.
  std::string peer = setup.FarEndScript(
      "slow-sender", "sz -q a-rather-long-name-for-a-file-that-arrives-slowly.bin | pv -qL 40000",
      true);
  std::string said = setup.Play(peer, true, "B8");
  EXPECT_TRUE(Has(said, "the transfer ended well: 1 file, 150000 bytes in")) << said;
  std::size_t lines = 0;
  std::size_t from = 0;
  while ((from = setup.output.find("arrives-slowly.bin  ", from)) != std::string::npos) {
    std::size_t end = setup.output.find_first_of("\r\n", from);
    std::string line = setup.output.substr(from, end - from);
    EXPECT_NE(line.find(" of 150000 bytes  "), std::string::npos) << line;
    EXPECT_NE(line.find("/s  0:0"), std::string::npos) << line;
    ++lines;
    from = end;
  }
  EXPECT_GE(lines, 2u) << setup.output;
  // Every line of the driver's own fits: the long name of the result is wrapped between words.
  EXPECT_TRUE(Has(said, "stored receive/a-rather-long-name-for-a-file-that-arrives-slowly.bin"))
      << said;
}

TEST(Transfer, ALineThatGoesAwayEndsTheTransferWithStatusOne) {
  SKIP_WITHOUT("sz", "rz", "socat");
  DirectRun run;
  run.dir.Write("file.bin", RandomBytes(200000, 5));
  // The far end takes the call and hangs up at once.
  Peer peer(run.dir / "line", run.dir.path(), "sleep 0.5", run.dir / "peer.log");
  ASSERT_TRUE(peer.Listening());
  std::string lock = LockFileOf(peer.Device(), run.dir / "locks");
  auto start = std::chrono::steady_clock::now();
  RedirectedRun ended =
      RunRedirected(run.Options("dsz", {"port", run.dir / "line", "sz", "file.bin"}), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
  EXPECT_EQ(ended.exit_code, 1) << ended.err;
  EXPECT_FALSE(Has(ended.err, "ended well")) << ended.err;
  EXPECT_FALSE(fs::exists(lock));
}

// A failure to set up the program's descriptors is the driver's own, said as such.
TEST(Transfer, ASetupFailureIsTheDriversOwn) {
  SKIP_WITHOUT("rz", "socat");
  DirectRun run;
  Peer peer(run.dir / "line", run.dir.path(), "sleep 20", run.dir / "peer.log");
  ASSERT_TRUE(peer.Listening());
  // Fewer and fewer descriptors: the first limit that lets the driver open the line leaves
  // none for the program's pipes.
  RedirectedRun failed;
  for (int limit = 6; limit < 20; ++limit) {
    RunOptions options = run.Options("dsz", {"port", run.dir / "line", "rz"});
    options.args = {"-c", "ulimit -n " + std::to_string(limit) + "; exec '" + options.program +
                              "' port '" + run.dir / "line" + "' rz"};
    options.program = "/bin/sh";
    failed = RunRedirected(options, "");
    if (!Has(failed.err, "cannot open")) break;
  }
  EXPECT_EQ(failed.exit_code, 2) << failed.err;
  EXPECT_TRUE(Has(Words(failed.err), "cannot set up the transfer")) << failed.err;
  EXPECT_TRUE(Has(Words(failed.err), "Too many open files; nothing was sent")) << failed.err;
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
  EXPECT_TRUE(Has(Words(run.err), "you may not open " + device)) << run.err;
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
      {"dsz", {"port", "/dev/null", "rz", "locked"}, "cannot receive into locked"},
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
    dir.MakeDirectory("locked");
    ::chmod((dir / "locked").c_str(), 0555);
    RunOptions options;
    options.program = Driver(c.driver);
    options.args = c.args;
    options.directory = dir.path();
    options.as_nobody = std::string_view(c.message).starts_with("cannot receive");
    if (options.as_nobody) ::chmod(dir.path().c_str(), 0755);
    RedirectedRun run = RunRedirected(options, "");
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(Has(Words(run.err), c.message)) << run.err;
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
    std::string said = Words(run.err);
    EXPECT_TRUE(Has(said, std::string(driver) + ": there is no Linux implementation")) << said;
    EXPECT_TRUE(Has(said, "ZMODEM (batch menu 8 receives, 9 sends")) << said;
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
  EXPECT_TRUE(Has(Words(session.ScreenText()), "lynx: there is no Linux implementation"))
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
