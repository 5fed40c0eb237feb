// The remote user's terminal: zolmar logged in on one end of a pseudo serial line (socat), as a
// getty leaves a login (a session of its own with the line as its controlling terminal, the
// line in cooked mode, TERM as serial logins set it), and a terminal program on the other end,
// itself in a pseudo-terminal decoded by libvterm. Each menu must show as it is drawn, the
// editing keys must work, and the terminal program must stay alive with a clean screen after
// zolmar ends and after a transfer with its own ZMODEM or Kermit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/screen.h"
#include "console/screen_image.h"
#include "harness/installation.h"
#include "system/cp437.h"

namespace zolmar::e2e {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

pid_t Spawn(const std::vector<std::string>& argv, bool new_session) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
    if (new_session) ::setsid();
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

void Stop(pid_t pid, bool group) {
  if (pid <= 0) return;
  ::kill(group ? -pid : pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// A serial line with a login on one end: the terminal type, an installation and the
// environment zolmar runs in. zolmar runs once for each StartRun, one run after the other.
class SerialLogin {
 public:
  SerialLogin(const Installation& install, const char* term, bool real_drivers)
      : install_(install) {
    line_ = install.dir / "line";
    user_end_ = install.dir / "user-end";
    socat_ =
        Spawn({"socat", "pty,raw,echo=0,link=" + line_, "pty,raw,echo=0,link=" + user_end_}, false);
    for (int i = 0; i < 500 && !(fs::exists(line_) && fs::exists(user_end_)); ++i) {
      std::this_thread::sleep_for(10ms);
    }
    std::string environment = "TERM=" + std::string(term) +
                              " LANG=C.UTF-8 HOME=" + install.dir.path() +
                              " PATH=" + install.dir.path() + "/bin:/usr/local/bin:/usr/bin:/bin";
    // The shipped drivers say how it went and go on at once: nobody types the Enter they would
    // wait for.
    environment += real_drivers ? " ZOLMAR_DRIVER_PAUSE=0" : " COMSPEC=" + install.comspec;
    // The line as controlling terminal (opened first in a session of its own), in the cooked mode
    // a getty leaves.
    install.dir.Write("login.sh",
                      "exec <'" + line_ + "' >'" + line_ +
                          "' 2>&1\n"
                          "stty sane\n"
                          "cd '" +
                          install.dir.path() +
                          "'\n"
                          "n=1\n"
                          "while :; do\n"
                          "  while [ ! -e go$n ]; do sleep 0.02; done\n"
                          "  env -i " +
                          environment + " '" + kZolmar +
                          "'\n"
                          "  echo $? >> status\n"
                          "  n=$((n+1))\n"
                          "done\n",
                      0755);
    login_ = Spawn({"/bin/sh", install.dir / "login.sh"}, true);
  }
  ~SerialLogin() {
    Stop(login_, true);
    Stop(socat_, false);
  }
  SerialLogin(const SerialLogin&) = delete;
  SerialLogin& operator=(const SerialLogin&) = delete;

  const std::string& user_end() const { return user_end_; }
  // Some process (the terminal program) has the user's end open: bytes sent before would be
  // dropped when it sets the line up.
  bool UserEndOpen() const {
    std::error_code error;
    fs::path device = fs::canonical(user_end_, error);
    for (const auto& process : fs::directory_iterator("/proc", error)) {
      for (const auto& fd : fs::directory_iterator(process.path() / "fd", error)) {
        if (fs::read_symlink(fd.path(), error) == device) return true;
      }
    }
    return false;
  }
  void StartRun() { install_.dir.Write("go" + std::to_string(++runs_), ""); }
  // The exit codes of the runs that have ended.
  std::vector<int> Ended() const {
    std::vector<int> codes;
    std::istringstream in(ReadFile(install_.dir / "status"));
    for (int code; in >> code;) codes.push_back(code);
    return codes;
  }

 private:
  const Installation& install_;
  std::string line_;
  std::string user_end_;
  pid_t socat_ = -1;
  pid_t login_ = -1;
  int runs_ = 0;
};

// A terminal program on the user's end of the line.
struct TerminalProgram {
  const char* name;
  bool colour;  // it shows colours
  // minicom 2.8: it never writes the bottom right cell of its window, which would scroll its
  // terminal; and a row holding many UTF-8 line-drawing characters ends with a cell or two in
  // black among columns 77-79, even when that row alone is written with a cursor move before
  // the blanks (ASCII rows come out right): its own fault. Those cells are not compared.
  bool minicom;
  std::vector<std::string> (*command)(const SerialLogin&, const TempDir&);
};

// lrzsz straight on a pseudo-terminal loses the last bytes it writes when it ends (its drain
// does not wait there), so the terminal programs run it through socat, as on a real line they
// would not need to: the ZMODEM send and receive in the user's home, with the options the
// programs' own settings give them.
void WriteZmodemCommands(const TempDir& home, const char* send, const char* receive) {
  home.Write("zsend", "#!/bin/sh\nexec socat - \"EXEC:" + std::string(send) + " $*\"\n", 0755);
  home.Write("zreceive", "#!/bin/sh\nexec socat - \"EXEC:" + std::string(receive) + "\"\n", 0755);
}

// minicom without its status line; its ZMODEM (upload and download entries) through socat, the
// files to send named at a prompt, and both in the home directory.
std::vector<std::string> Minicom(const SerialLogin& login, const TempDir& home,
                                 const char* colour) {
  WriteZmodemCommands(home, "sz -vv -b", "rz -vv -b -E");
  std::string settings = "pu statusline disabled\n";
  settings += "pu pprog1 " + home / "zsend" + "\n";
  settings += "pu pprog6 " + home / "zreceive" + "\n";
  settings += "pu fselw No\npu updir " + home.path() + "\npu downdir " + home.path() + "\n";
  home.Write(".minirc.dfl", settings);
  return {"minicom", "-D", login.user_end(), "-b", "115200", "-o", "-c", colour};
}

const TerminalProgram kPrograms[] = {
    {"minicom, colour on", true, true,
     [](const SerialLogin& login, const TempDir& home) { return Minicom(login, home, "on"); }},
    {"minicom, colour off", false, true,
     [](const SerialLogin& login, const TempDir& home) { return Minicom(login, home, "off"); }},
    {"picocom", true, false,
     [](const SerialLogin& login, const TempDir& home) {
       WriteZmodemCommands(home, "sz -vv", "rz -vv -E");
       std::vector<std::string> command{"picocom", "-q", "-b", "115200"};
       command.insert(command.end(), {"--send-cmd", home / "zsend", "--receive-cmd",
                                      home / "zreceive", login.user_end()});
       return command;
     }},
    {"C-Kermit connect", true, false,
     [](const SerialLogin& login, const TempDir&) {
       return std::vector<std::string>{
           "kermit", "-Y", "-C",
           "set line " + login.user_end() +
               ", set speed 115200, set carrier-watch off, set flow none, "
               "set terminal bytesize 8, connect"};
     }},
    {"GNU screen", true, false,
     [](const SerialLogin& login, const TempDir& home) {
       home.Write("screenrc", "startup_message off\n");
       home.MakeDirectory("screens");
       ::chmod((home / "screens").c_str(), 0700);
       return std::vector<std::string>{"screen", "-c", home / "screenrc", login.user_end(),
                                       "115200"};
     }},
};

// The terminal program on the user's end of the login's line, in the home directory given.
RunOptions ProgramOptions(const TerminalProgram& program, const SerialLogin& login,
                          const TempDir& home) {
  std::vector<std::string> command = program.command(login, home);
  RunOptions options;
  options.program = "/usr/bin/" + command.front();
  options.args.assign(command.begin() + 1, command.end());
  options.directory = home.path();
  options.env = {{"PATH", "/usr/local/bin:/usr/bin:/bin"},
                 {"TERM", "xterm"},
                 {"LANG", "C.UTF-8"},
                 {"HOME", home.path()},
                 {"SCREENDIR", home / "screens"}};
  options.timeout = 150s;
  return options;
}

class RemoteTerminal : public ::testing::TestWithParam<std::tuple<int, const char*>> {
 protected:
  const TerminalProgram& program() const { return kPrograms[std::get<0>(GetParam())]; }
  const char* term() const { return std::get<1>(GetParam()); }

  RunOptions ProgramOptions(const SerialLogin& login) {
    return e2e::ProgramOptions(program(), login, home_);
  }

  TempDir home_;
};

// The cells of a screen file as the PC shows them.
void LoadScreen(const std::string& file, Screen& screen) {
  PlaceScreenImage(ReadFile(std::string(kSourceDir) + "/data/screens/" + file), screen);
}

// The differences between what the terminal program shows and the screen: characters, and
// colours where it shows colours (a bright foreground may be shown as bold).
std::vector<std::string> Differences(const PtySession& session, const Screen& screen,
                                     const TerminalProgram& program) {
  bool colours = program.colour;
  std::vector<std::string> differences;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      if (program.minicom && ((column >= kScreenColumns - 3 && column < kScreenColumns) ||
                              (row == kScreenRows && column == kScreenColumns))) {
        continue;
      }
      Cell cell = session.CellAt(row, column);
      std::uint8_t character = screen.CharAt(row, column);
      std::string expected = character == 0 || character == 0xFF ? " " : Cp437ToUtf8(character);
      std::uint8_t attribute = screen.AttributeAt(row, column);
      int fg =
          cell.fg_index < 8 && cell.fg_index >= 0 && cell.bold ? cell.fg_index + 8 : cell.fg_index;
      static constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
      int want_fg = kAnsiOfPc[attribute & 7] + (attribute & 8);
      int want_bg = kAnsiOfPc[(attribute >> 4) & 7];
      bool blank = expected == " ";
      bool same = cell.text == expected &&
                  (!colours || ((blank || fg == want_fg) && cell.bg_index == want_bg));
      if (!same && differences.size() < 6) {
        std::ostringstream what;
        what << "row " << row << " column " << column << ": '" << cell.text << "' fg " << fg
             << " bg " << cell.bg_index << ", expected '" << expected << "' fg " << want_fg
             << " bg " << want_bg;
        differences.push_back(what.str());
      }
    }
  }
  return differences;
}

void ExpectShows(PtySession& session, const char* file, const TerminalProgram& program) {
  Screen screen;
  LoadScreen(file, screen);
  std::vector<std::string> differences;
  bool shown = session.WaitFor(
      [&] {
        differences = Differences(session, screen, program);
        return differences.empty();
      },
      15s);
  EXPECT_TRUE(shown) << file << ":\n"
                     <<
      [&] {
        std::string all;
        for (const std::string& d : differences) all += "  " + d + "\n";
        return all;
      }() << session.ScreenText();
}

bool WaitForRuns(const SerialLogin& login, std::size_t count, PtySession& session,
                 std::chrono::milliseconds deadline = 20s) {
  return session.WaitFor([&] { return login.Ended().size() >= count; }, deadline);
}

// The screen a finished run leaves: the interpreter's cls cleared it.
void ExpectCleanAndAlive(PtySession& session, const char* when) {
  EXPECT_TRUE(session.WaitFor([&] { return session.ScreenText() == std::string(24, '\n'); }, 10s))
      << when << ": the screen is not clean:\n"
      << session.ScreenText();
  session.Settle(300ms);
  EXPECT_TRUE(session.running()) << when << ": the terminal program has ended";
}

// The shipped screens in place of the installation's own, which only name themselves.
void InstallScreens(const Installation& install) {
  for (const char* name : kScreenNames) {
    install.dir.Write(name, ReadFile(std::string(kSourceDir) + "/data/screens/" + name));
  }
}

TEST_P(RemoteTerminal, ShowsEveryMenuAndSurvivesEachEnd) {
  Installation install;
  InstallScreens(install);
  SerialLogin login(install, term(), false);
  PtySession session(ProgramOptions(login));
  ASSERT_TRUE(session.WaitFor([&] { return login.UserEndOpen(); }, 10s));
  session.Settle(300ms);
  struct Walk {
    std::string keys;  // typed at the first menu, one at a time
    std::vector<const char*> screens;
  };
  const Walk kWalks[] = {
      {"B\x1b", {"TTYPE.BSV", "batch.bsv"}},
      {"S\x1b", {"TTYPE.BSV", "single.bsv"}},
      {"F\x1b", {"TTYPE.BSV", "recovr.bsv"}},
      {"B4\x1b", {"TTYPE.BSV", "batch.bsv", "rate.bsv"}},
  };
  std::size_t runs = 0;
  for (const Walk& walk : kWalks) {
    SCOPED_TRACE(walk.keys);
    login.StartRun();
    ++runs;
    for (std::size_t i = 0; i < walk.keys.size(); ++i) {
      if (i < walk.screens.size()) ExpectShows(session, walk.screens[i], program());
      session.Type(std::string(1, walk.keys[i]));
      // A lone Esc is told from the start of a key sequence by the pause behind it.
      if (walk.keys[i] == '\x1b') session.Settle(100ms);
    }
    ASSERT_TRUE(WaitForRuns(login, runs, session)) << session.ScreenText();
    ExpectCleanAndAlive(session, "after the run");
  }
  EXPECT_EQ(login.Ended(), std::vector<int>(runs, 0));
}

TEST_P(RemoteTerminal, EditingKeysAtThePromptShowNoStrayCharacters) {
  Installation install;
  SerialLogin login(install, term(), false);
  PtySession session(ProgramOptions(login));
  ASSERT_TRUE(session.WaitFor([&] { return login.UserEndOpen(); }, 10s));
  session.Settle(300ms);
  login.StartRun();
  ASSERT_TRUE(session.WaitForText("TTYPE.BSV", 15s)) << session.ScreenText();
  session.Type("B");
  ASSERT_TRUE(session.WaitForText("batch.bsv", 15s)) << session.ScreenText();
  session.Type("9");
  ASSERT_TRUE(session.WaitForText("Filename(s)?", 15s)) << session.ScreenText();
  // Typed, then Home and Ins: X goes in front; End and more; Ctrl+Left and a word; Backspace.
  auto type = [&](std::string_view keys) {
    session.Type(keys);
    session.Settle(150ms);
  };
  type("abc def");
  session.PressKey(VTERM_KEY_HOME);
  session.Settle(150ms);
  session.PressKey(VTERM_KEY_INS);
  session.Settle(150ms);
  type("X");
  session.PressKey(VTERM_KEY_END);
  session.Settle(150ms);
  type(" hq");
  type("\x7f");
  ASSERT_TRUE(session.WaitFor(
      [&] { return session.ScreenText().find("Filename(s)? Xabc def h") != std::string::npos; },
      10s))
      << session.ScreenText();
  EXPECT_EQ(session.ScreenText().find('q'), std::string::npos) << session.ScreenText();
  type("\r");
  ASSERT_TRUE(WaitForRuns(login, 1, session)) << session.ScreenText();
  EXPECT_EQ(ReadCommandLines(install.dir),
            (std::vector<std::string>{"dsz port 2 sz Xabc def h", "cls"}));
  ExpectCleanAndAlive(session, "after the run");
}

// ---------------------------------------------------------------- transfers

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

// zolmar's driver has the line: the menus are gone and it has said something (what it says is
// its own business).
bool DriverHasSpoken(const PtySession& session) {
  if (session.ScreenText().find("File Transfer") != std::string::npos) return false;
  for (int row = 1; row <= kScreenRows; ++row) {
    std::string text = session.RowText(row);
    if (!text.empty() && !text.starts_with("Filename(s)?")) return true;
  }
  return false;
}

// The keys typed one at a time, each once the screen has shown what the one before did.
void Choose(PtySession& session, std::string_view keys) {
  for (char key : keys) {
    std::string before = session.ScreenText();
    session.Type(std::string(1, key));
    ASSERT_TRUE(session.WaitFor([&] { return session.ScreenText() != before; }, 15s))
        << "nothing came of " << key << ":\n"
        << before;
  }
}

// How the user moves a file with the terminal program's own protocol, once zolmar's driver
// waits on the line.
struct OwnTransfer {
  const char* name;
  int program;                // in kPrograms
  const char* upload_keys;    // the menu row where zolmar receives, and the line speed
  const char* download_keys;  // the row where zolmar sends; the file's name is asked next
  // The terminal program sends the file (upload), or receives (download: nothing to do where
  // it starts by itself).
  void (*send)(PtySession& session, std::string_view file);
  void (*receive)(PtySession& session);
  // Back to the terminal once the transfer is over, where the program does not go by itself.
  void (*back)(PtySession& session, bool upload);
};

constexpr auto kTransferDeadline = 60s;

const OwnTransfer kTransfers[] = {
    // Ctrl-A S and the first protocol, ZMODEM; its download starts by itself when the driver's
    // ZMODEM asks. It shows each transfer in a window that waits for a key.
    {"minicom", 0, "B8", "B9",
     [](PtySession& session, std::string_view file) {
       session.Type("\x01s");
       ASSERT_TRUE(session.WaitForText("zmodem")) << session.ScreenText();
       session.Type("\r");
       ASSERT_TRUE(session.WaitForText("Please enter file names")) << session.ScreenText();
       session.Type(std::string(file) + "\r");
     },
     [](PtySession&) {},
     [](PtySession& session, bool) {
       ASSERT_TRUE(session.WaitForText("press any key to continue", kTransferDeadline))
           << session.ScreenText();
       session.Type(" ");
     }},
    // Ctrl-A Ctrl-S and Ctrl-A Ctrl-R, each asking for a file name.
    {"picocom", 2, "B8", "B9",
     [](PtySession& session, std::string_view file) {
       session.Type("\x01\x13");
       ASSERT_TRUE(session.WaitForText("*** file:")) << session.ScreenText();
       session.Type(std::string(file) + "\r");
     },
     [](PtySession& session) {
       session.Type("\x01\x12");
       ASSERT_TRUE(session.WaitForText("*** file:")) << session.ScreenText();
       session.Type("\r");
     },
     [](PtySession&, bool) {}},
    // Ctrl-\ C to its command prompt, SEND, and CONNECT once the prompt is back; a download is
    // taken in connect mode by itself (autodownload). The upload goes to the classic row, which
    // a C-Kermit sender once stalled.
    {"C-Kermit", 3, "B43", "B53",
     [](PtySession& session, std::string_view file) {
       session.Type(
           "\x1c"
           "c");
       ASSERT_TRUE(session.WaitForText("C-Kermit>")) << session.ScreenText();
       session.Type("send " + std::string(file) + "\r");
     },
     [](PtySession&) {},
     [](PtySession& session, bool upload) {
       if (!upload) return;
       // Its display of the transfer, and the prompt again over it, the cursor behind it.
       ASSERT_TRUE(session.WaitFor(
           [&] {
             std::string row = session.Row(session.cursor_row());
             return session.ScreenText().find("SENDING:") != std::string::npos &&
                    row.substr(0, static_cast<std::size_t>(session.cursor_column() - 1))
                        .ends_with("C-Kermit>");
           },
           kTransferDeadline))
           << session.ScreenText();
       session.Type("connect\r");
     }},
};

class RemoteTransfer : public ::testing::TestWithParam<std::tuple<int, bool>> {
 protected:
  const OwnTransfer& transfer() const { return kTransfers[std::get<0>(GetParam())]; }
  bool upload() const { return std::get<1>(GetParam()); }
};

// One file each way: the bytes arrive as they were, and the terminal program is alive with a
// clean screen once zolmar has ended.
TEST_P(RemoteTransfer, MovesAFileWithTheProgramsOwnProtocol) {
  Installation install;
  InstallScreens(install);
  install.dir.Write("param.dat",
                    "tty\r\nreceive\\\r\nYES\r\n" + install.dir.path() + "\r\nreceive\r\n");
  install.dir.MakeDirectory("receive");
  TempDir home;
  // Every byte value, and more than a few packets of each protocol.
  std::string bytes = RandomBytes((40 << 10) + 7, upload() ? 1 : 2);
  if (upload()) {
    home.Write("up.bin", bytes);
  } else {
    install.dir.Write("down.bin", bytes);
  }
  SerialLogin login(install, "vt102", true);
  PtySession session(ProgramOptions(kPrograms[transfer().program], login, home));
  ASSERT_TRUE(session.WaitFor([&] { return login.UserEndOpen(); }, 10s));
  session.Settle(300ms);

  login.StartRun();
  ASSERT_TRUE(session.WaitForText("What kind of transfer?", 15s)) << session.ScreenText();
  if (upload()) {
    Choose(session, transfer().upload_keys);
  } else {
    Choose(session, transfer().download_keys);
    ASSERT_TRUE(session.WaitForText("Filename(s)?")) << session.ScreenText();
    session.Type("down.bin\r");
  }
  ASSERT_TRUE(session.WaitFor([&] { return DriverHasSpoken(session); }, 15s))
      << session.ScreenText();
  if (upload()) {
    transfer().send(session, "up.bin");
  } else {
    transfer().receive(session);
  }
  transfer().back(session, upload());
  ASSERT_TRUE(WaitForRuns(login, 1, session, kTransferDeadline)) << session.ScreenText();
  EXPECT_EQ(login.Ended(), std::vector<int>{0});
  std::string arrived = upload() ? install.dir.Read("receive/up.bin") : home.Read("down.bin");
  EXPECT_TRUE(arrived == bytes) << arrived.size() << " of " << bytes.size() << " bytes arrived";
  ExpectCleanAndAlive(session, "after the transfer");
}

std::string Name(const ::testing::TestParamInfo<RemoteTerminal::ParamType>& info) {
  std::string name = kPrograms[std::get<0>(info.param)].name;
  name += std::string("_") + std::get<1>(info.param);
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Programs, RemoteTerminal,
                         ::testing::Combine(::testing::Range(0, 5),
                                            ::testing::Values("vt102", "ansi")),
                         Name);

INSTANTIATE_TEST_SUITE_P(
    Programs, RemoteTransfer,
    ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kTransfers))),
                       ::testing::Bool()),
    [](const ::testing::TestParamInfo<RemoteTransfer::ParamType>& param_info) {
      std::string name = kTransfers[std::get<0>(param_info.param)].name;
      std::erase(name, '-');
      return name + (std::get<1>(param_info.param) ? "_upload" : "_download");
    });

}  // namespace
}  // namespace zolmar::e2e
