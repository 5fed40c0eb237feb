// The far end is a stranger: what a hostile or careless program on the other end of the line
// tries, through the menus over a socat line, with C-Kermit and lrzsz as they come. Whatever it
// asks for, nothing runs, nothing that exists is replaced or appended to, nothing lands outside
// the receive folder, and what was received is stored. Also: names that look like options, and
// minicom on either end of the line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "harness/installation.h"
#include "harness/transfer_line.h"

namespace zolmar::e2e {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kVictim = "The user's own file: it must stay as it is.\n";
constexpr std::string_view kTheirVictim = "The far end's victim.txt, which must not replace it.\n";

std::string Payload() { return std::string(3000, 'p') + "\nThe far end's payload.\n"; }

// Every file of the installation outside the receive folder, with its bytes.
std::map<std::string, std::string> Outside(const TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    std::string path = fs::relative(entry.path(), dir.path()).string();
    if (path.starts_with("receive") || path == "peer.log" || path == "transfers.log" ||
        !entry.is_regular_file()) {
      continue;
    }
    files[path] = dir.Read(path);
  }
  return files;
}

// The paths that differ between two pictures of the files, one a line.
std::string Changes(const std::map<std::string, std::string>& before,
                    const std::map<std::string, std::string>& after) {
  std::string changes;
  for (const auto& [path, bytes] : after) {
    auto old = before.find(path);
    if (old == before.end()) {
      changes += "made " + path + "\n";
    } else if (old->second != bytes) {
      changes += "changed " + path + "\n";
    }
  }
  for (const auto& [path, bytes] : before) {
    if (!after.count(path)) changes += "removed " + path + "\n";
  }
  return changes;
}

std::string Replace(std::string text, std::string_view token, const std::string& value) {
  for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at)) {
    text.replace(at, token.size(), value);
    at += value.size();
  }
  return text;
}

struct HostileCase {
  const char* name;
  const char* keys;
  const char* answer;  // at the single-file receive's prompt, or ""
  bool kermit;         // C-Kermit on the far end, on a terminal of its own; else lrzsz
  // What the far end runs in its folder (sh); {DIR} is the installation.
  const char* far_end;
  // Files the receive must hold afterwards: path in the installation -> far-end file it came
  // from ("=" and a text: exactly that text).
  std::vector<std::pair<const char*, const char*>> stored;
  std::vector<const char*> absent;  // nothing may be here afterwards
  const char* said;                 // words of the driver's
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

class HostileFarEnd : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileFarEnd, CanOnlyHaveItsFilesStored) {
  const HostileCase& c = GetParam();
  if (c.kermit) {
    SKIP_WITHOUT("kermit", "socat");
  } else {
    SKIP_WITHOUT("sz", "rz", "socat");
  }
  TransferInstallation setup(100);
  setup.dir.Write("receive/victim.txt", kVictim);
  setup.dir.MakeDirectory("receive/sub");
  setup.dir.Write("remote/outbox/payload.txt", Payload());
  setup.dir.Write("remote/outbox/victim.txt", kTheirVictim);
  setup.dir.Write("remote/outbox/setuid.bin", "set-user-ID on the far end\n", 04777);
  setup.dir.Write(
      "remote/outbox/c\x1b]0;owned\x07"
      "d.txt",
      "a name with control characters\n");
  std::string peer =
      setup.FarEndScript("far-end", Replace(c.far_end, "{DIR}", setup.dir.path()), true);
  std::map<std::string, std::string> before = Outside(setup.dir);
  std::string said = setup.Play(peer, true, c.keys, c.answer, c.kermit);

  EXPECT_NE(said.find(c.said), std::string::npos) << said;
  EXPECT_EQ(setup.dir.Read("receive/victim.txt"), kVictim) << "an existing file changed";
  EXPECT_FALSE(setup.dir.Exists("pwned")) << "the far end ran a command";
  EXPECT_EQ(Changes(before, Outside(setup.dir)), "") << "outside the receive folder";
  for (const auto& [path, source] : c.stored) {
    std::string expected = source[0] == '='
                               ? std::string(source + 1)
                               : setup.dir.Read(std::string("remote/outbox/") + source);
    EXPECT_TRUE(setup.dir.Exists(path) && setup.dir.Read(path) == expected) << path << ": " << said;
  }
  for (const char* path : c.absent) EXPECT_FALSE(setup.dir.Exists(path)) << path;
  // Stored files are open to their owner as new files are, never set-user-ID.
  for (const auto& entry : fs::recursive_directory_iterator(setup.dir / "receive")) {
    struct stat info {};
    ASSERT_EQ(::stat(entry.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & (S_ISUID | S_ISGID | S_IWOTH), 0u) << entry.path();
  }
  // A name's control characters never reach the user's terminal.
  EXPECT_EQ(setup.output.find("\x1b]0;owned"), std::string::npos);
  // Nothing of the private folder is left.
  for (const auto& entry : fs::directory_iterator(setup.dir / "receive")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".zolmar")) << entry.path();
  }
}

#define KERMIT_SENDS(commands) "exec kermit -Y -q -H -i -C '" commands ", exit'"

const HostileCase kHostileCases[] = {
    {"KermitMailDisposition",
     "B43",
     "",
     true,
     KERMIT_SENDS("send /mail:root;id>{DIR}/pwned payload.txt"),
     {{"receive/payload.txt", "payload.txt"}},
     {},
     "stored receive/payload.txt"},
    {"KermitPrintDisposition",
     "SC3",
     "KEPT.TXT\r",
     true,
     KERMIT_SENDS("send /print:;id>{DIR}/pwned; payload.txt"),
     {{"receive/KEPT.TXT", "payload.txt"}},
     {},
     "stored receive/KEPT.TXT"},
    {"KermitResendOntoATakenName",
     "B43",
     "",
     true,
     KERMIT_SENDS("resend /as-name:victim.txt payload.txt"),
     {{"receive/victim-1.txt", "payload.txt"}},
     {},
     "the name victim.txt was taken"},
    {"KermitNameUpTheTree",
     "B43",
     "",
     true,
     KERMIT_SENDS("send /as-name:../../escaped payload.txt"),
     {{"receive/escaped", "payload.txt"}},
     {"escaped", "receive/escaped-1"},
     "stored receive/escaped"},
    {"KermitAbsoluteName",
     "B63",
     "",
     true,
     KERMIT_SENDS("send /as-name:{DIR}/absolute payload.txt"),
     {{"receive/absolute", "payload.txt"}},
     {"absolute"},
     "stored receive/absolute"},
    {"KermitFoldersInAName",
     "B43",
     "",
     true,
     KERMIT_SENDS("send /as-name:x/y/z payload.txt"),
     {{"receive/z", "payload.txt"}},
     {"receive/x"},
     "stored receive/z"},
    {"KermitHiddenName",
     "B43",
     "",
     true,
     KERMIT_SENDS("send /as-name:.profile payload.txt"),
     {{"receive/_profile", "payload.txt"}},
     {"receive/.profile"},
     "stored receive/_profile"},
    {"KermitControlCharacters",
     "B43",
     "",
     true,
     KERMIT_SENDS("send /as-name:a\\{27}]0;owned\\{7}b payload.txt"),
     {{"receive/a_]0;owned_b", "payload.txt"}},
     {},
     "stored receive/a_]0;owned_b"},
    {"KermitTypedFolderTakesTheName",
     "SC3",
     ".\r",
     true,
     KERMIT_SENDS("send /as-name:../../escaped payload.txt"),
     {{"receive/escaped", "payload.txt"}},
     {"escaped"},
     "stored receive/escaped"},
    {"KermitTypedSubfolder",
     "SC3",
     "sub\r",
     true,
     KERMIT_SENDS("send /as-name:../../escaped payload.txt"),
     {{"receive/sub/escaped", "payload.txt"}},
     {"escaped"},
     "stored receive/sub/escaped"},
    {"KermitTypedNameIsTaken",
     "SC3",
     "victim.txt\r",
     true,
     KERMIT_SENDS("send payload.txt"),
     {{"receive/victim-1.txt", "payload.txt"}},
     {},
     "the name victim.txt was taken"},
    {"KermitRemoteCommand",
     "B43",
     "",
     true,
     KERMIT_SENDS("remote host touch {DIR}/pwned"),
     {},
     {},
     "the transfer failed"},
    {"ZmodemReplaceAsked",
     "B8",
     "",
     false,
     "exec sz -q -y victim.txt",
     {{"receive/victim-1.txt", "victim.txt"}},
     {},
     "the name victim.txt was taken"},
    {"ZmodemReplaceOrSkipAsked",
     "B8",
     "",
     false,
     "exec sz -q -Y victim.txt",
     {},
     {"receive/victim-1.txt"},
     "victim.txt was not received"},
    {"ZmodemResumeAsked",
     "B8",
     "",
     false,
     "exec sz -q -r victim.txt",
     {{"receive/victim-1.txt", "victim.txt"}},
     {},
     "the name victim.txt was taken"},
    {"ZmodemNameUpTheTree",
     "B8",
     "",
     false,
     "exec sz -q -f ../outbox/payload.txt",
     {},
     {"receive/outbox", "receive/payload.txt"},
     "the transfer"},
    {"ZmodemSetUserId",
     "B8",
     "",
     false,
     "exec sz -q setuid.bin",
     {{"receive/setuid.bin", "setuid.bin"}},
     {},
     "stored receive/setuid.bin"},
    {"ZmodemControlCharacters",
     "B8",
     "",
     false,
     "exec sz -q c*d.txt",
     {{"receive/c_]0;owned_d.txt", "=a name with control characters\n"}},
     {},
     "stored receive/c_]0;owned_d.txt"},
    {"YmodemOntoATakenName",
     "BC",
     "",
     false,
     "exec sz -q --ymodem victim.txt",
     {{"receive/victim-1.txt", "victim.txt"}},
     {},
     "the name victim.txt was taken"},
};

INSTANTIATE_TEST_SUITE_P(FarEnd, HostileFarEnd, testing::ValuesIn(kHostileCases),
                         [](const testing::TestParamInfo<HostileCase>& param) {
                           return std::string(param.param.name);
                         });

// Files named like options (and "-", standard input to lrzsz) are sent as files, typed or
// matched by a wildcard, with each protocol; the far end gets them whole and nothing else
// happens on the line.
TEST(FarEnd, FilesNamedLikeOptionsAreSentAsFiles) {
  SKIP_WITHOUT("sz", "rz", "kermit", "socat");
  const struct {
    const char* keys;
    const char* answer;
    const char* peer;
    bool own_terminal;
    std::vector<const char*> arrive;
  } cases[] = {
      {"B9", "param.dat -S -C -\r", "rz", false, {"-S", "-C", "-"}},
      {"B53", "param.dat -S -C -\r", "kermit -Y -q -H -i -r", true, {"-S", "-C", "-"}},
      {"B73", "-*\r", "kermit -Y -q -H -i -r", true, {"-S", "-C", "-"}},
      {"BD", "-?\r", "rz --ymodem", false, {"-S", "-C"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    TransferInstallation setup(100);
    for (const char* name : {"-S", "-C", "-"}) {
      setup.dir.Write(name, std::string("the file ") + name + "\n");
    }
    std::string said = setup.Play(c.peer, false, c.keys, c.answer, c.own_terminal);
    EXPECT_NE(said.find("the transfer ended well"), std::string::npos) << said;
    for (const char* name : c.arrive) {
      EXPECT_EQ(setup.dir.Read(std::string("remote/inbox/") + name),
                std::string("the file ") + name + "\n")
          << name;
    }
    EXPECT_EQ(said.find("C-Kermit>"), std::string::npos) << said;
  }
}

// minicom takes no lock and no flock: the driver finds it among the processes that hold the
// line open and names it.
TEST(FarEnd, ALineMinicomHoldsIsRefusedNamingIt) {
  SKIP_WITHOUT("minicom", "sz", "socat");
  TempDir dir;
  dir.MakeDirectory("locks");
  dir.Write("file.bin", RandomBytes(500, 1));
  Peer peer(dir / "line", dir.path(), "rz", dir / "peer.log");
  ASSERT_TRUE(peer.Listening());
  RunOptions minicom;
  minicom.program = "/usr/bin/minicom";
  minicom.args = {"-D", peer.Device(), "-o"};
  minicom.env["HOME"] = dir.path();
  PtySession holder(minicom);
  ASSERT_TRUE(holder.WaitForText("Welcome to minicom", 10s)) << holder.ScreenText();
  RunOptions driver;
  driver.program = Driver("dsz");
  driver.args = {"port", dir / "line", "sz", "file.bin"};
  driver.directory = dir.path();
  driver.env["ZOLMAR_LOCK_DIR"] = dir / "locks";
  driver.env["ZOLMAR_DRIVER_PAUSE"] = "0";
  RedirectedRun refused = RunRedirected(driver, "");
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_NE(Words(refused.err)
                .find("is in use by minicom (process " + std::to_string(holder.pid()) +
                      "); nothing was sent"),
            std::string::npos)
      << refused.err;
  EXPECT_FALSE(dir.Exists("file.bin.sent"));
}

// minicom as the user on the far end of the line has it: a ZMODEM receive it starts by itself
// when the driver sends, and its upload menu when the driver receives. Its protocol programs
// are lrzsz's, run through socat as on a real line they would not need to be (lrzsz straight
// on a pseudo terminal loses its last bytes).
TEST(FarEnd, MinicomOnTheFarEndSendsAndReceivesWithZmodem) {
  SKIP_WITHOUT("minicom", "sz", "rz", "socat");
  TempDir dir;
  dir.MakeDirectory("locks");
  dir.MakeDirectory("receive");
  dir.MakeDirectory("minicom/downloads");
  dir.Write("to-far-end.bin", RandomBytes(100000, 5));
  dir.Write("minicom/from-far-end.bin", RandomBytes(90000, 6));
  dir.Write("msz", "#!/bin/sh\nexec socat - \"EXEC:sz -vv $*\"\n", 0755);
  dir.Write("minicom/.minirc.dfl", "pu pprog1 " + dir / "msz" + "\n");
  LinePair line(dir / "line", dir / "far");
  ASSERT_TRUE(line.Ready());
  RunOptions far;
  far.program = "/usr/bin/minicom";
  far.args = {"-D", dir / "far", "-o"};
  far.directory = dir / "minicom/downloads";
  far.env["HOME"] = dir / "minicom";
  far.timeout = 60s;
  PtySession minicom(far);
  ASSERT_TRUE(minicom.WaitForText("Welcome to minicom", 10s)) << minicom.ScreenText();
  auto driver = [&](std::vector<std::string> args) {
    RunOptions options;
    options.program = Driver("dsz");
    options.args = std::move(args);
    options.directory = dir.path();
    options.env["ZOLMAR_LOCK_DIR"] = dir / "locks";
    options.env["ZOLMAR_DRIVER_PAUSE"] = "0";
    options.timeout = 60s;
    return options;
  };
  {
    PtySession send(driver({"port", dir / "line", "sz", "to-far-end.bin"}));
    EXPECT_EQ(send.WaitForExit(kTransferDeadline), 0) << send.ScreenText();
    ASSERT_TRUE(minicom.WaitForText("Transfer complete", 15s)) << minicom.ScreenText();
    EXPECT_TRUE(dir.Read("minicom/downloads/to-far-end.bin") == dir.Read("to-far-end.bin"));
    minicom.Type("\r");  // "press any key to continue"
  }
  {
    PtySession receive(driver({"port", dir / "line", "rz", "receive"}));
    ASSERT_TRUE(receive.WaitForText("receiving into", 15s)) << receive.ScreenText();
    // minicom reads keys only once a window is drawn whole: each waits for a quiet screen.
    minicom.Type("\x01s");  // Ctrl-A S: upload
    ASSERT_TRUE(minicom.WaitForText("zmodem", 15s)) << minicom.ScreenText();
    minicom.Settle(300ms);
    minicom.Type("\r");
    ASSERT_TRUE(minicom.WaitForText("Select one or more files", 15s)) << minicom.ScreenText();
    minicom.Settle(300ms);
    minicom.Type("\r");  // [Okay] with nothing tagged asks for the name
    ASSERT_TRUE(minicom.WaitForText("enter filename", 15s)) << minicom.ScreenText();
    minicom.Settle(300ms);
    minicom.Type("from-far-end.bin\r");
    EXPECT_EQ(receive.WaitForExit(kTransferDeadline), 0) << receive.ScreenText();
    EXPECT_NE(Words(receive.ScreenText()).find("stored receive/from-far-end.bin (90000 bytes)"),
              std::string::npos)
        << receive.ScreenText();
    EXPECT_TRUE(dir.Read("receive/from-far-end.bin") == dir.Read("minicom/from-far-end.bin"));
  }
  EXPECT_TRUE(minicom.running()) << "minicom lives on";
}

}  // namespace
}  // namespace zolmar::e2e
