/*
 * Runs real transfers between zolmar and programs at the far end of pseudo serial lines that socat
 * makes. Peer and LinePair spawn socat, wait for its symlinks to appear, and end it again.
 * TransferInstallation writes the files; Play starts a Peer first, then drives zolmar in a
 * PtySession and checks the terminal output and the lock file. The free functions find the
 * programs under test, make reproducible test data, and normalise what a driver printed.
 */
#include "transfer_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#include "installation.h"

extern char** environ;

namespace zolmar::e2e {
namespace {

namespace fs = std::filesystem;

// The start of a ZMODEM hex header (ZRQINIT or ZRINIT), as it would look on a terminal that
// got the protocol instead of the line.
constexpr std::string_view kZmodemHeader =
    "**\x18"
    "B0";

}  // namespace

std::string ProgramDirectory() {
  // An empty ZOLMAR_TEST_ROOT counts as unset, the same way Driver treats it.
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

bool Installed(std::string_view program) {
  // Only these three directories are searched, never PATH, so a program installed elsewhere makes
  // SKIP_WITHOUT skip.
  for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
    if (::access((std::string(dir) + "/" + std::string(program)).c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::string RandomBytes(std::size_t size, unsigned seed) {
  // A fixed seed gives the same bytes on every run; TransferInstallation uses seeds 1 and 2 so the
  // local and remote samples differ.
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

// A blank only emits a separator before the next non-blank character, so leading and trailing
// blanks vanish; for example "  a \r\n b " gives "a b".
std::string Words(std::string_view text) {
  std::string words;
  bool blank = false;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      blank = true;
      continue;
    }
    if (blank && !words.empty()) words += ' ';
    blank = false;
    words += c;
  }
  return words;
}

std::string LockFileOf(const std::string& device, const std::string& lock_dir) {
  // Assumes the path begins with "/dev/": "/dev/pts/3" becomes "pts_3", which gives
  // "/run/lock/LCK..pts_3".
  std::string name = device.substr(5);  // after "/dev/"
  for (char& c : name) c = c == '/' ? '_' : c;
  return lock_dir + "/LCK.." + name;
}

Peer::Peer(const std::string& line, const std::string& directory, const std::string& command,
           const std::string& log, bool own_terminal)
    : line_(line) {
  std::string program = "/usr/bin/socat";
  // wait-slave makes socat hold off on the far side until some process opens the linked slave, so
  // the command starts only once the driver has opened the line.
  std::string near = "pty,raw,echo=0,wait-slave,link=" + line;
  std::string far =
      "EXEC:" + command + (own_terminal ? ",pty,raw,echo=0,setsid,ctty" : "") + ",stderr";
  std::vector<char*> argv = {program.data(), near.data(), far.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // The child starts in `directory`, so the command's relative file names resolve in the far end's
  // folder.
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  int failed = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // A pid_ of -1 makes Listening return false at once and Stop do nothing.
  if (failed) pid_ = -1;
}

bool Peer::Listening() const {
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    // symlink_status looks at the link itself, and the error_code keeps a missing path from
    // throwing.
    if (fs::exists(fs::symlink_status(line_, ec))) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// The pseudo-terminal path behind the link; Play hands it to LockFileOf.
std::string Peer::Device() const { return fs::read_symlink(line_).string(); }

// With the default grace of 0, the first pass sends SIGTERM at once. The process then has 5s
// before SIGKILL and a blocking wait; any exit found along the way is reaped by waitpid.
void Peer::Stop(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return;
  auto deadline = std::chrono::steady_clock::now() + grace;
  int status = 0;
  bool terminated = false;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      if (terminated) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      ::kill(pid_, SIGTERM);
      terminated = true;
      deadline = std::chrono::steady_clock::now() + 5s;
    }
    std::this_thread::sleep_for(10ms);
  }
  pid_ = -1;
}

// Both sides are plain ptys without wait-slave, so socat creates both links at once; its errors
// are discarded.
LinePair::LinePair(const std::string& near, const std::string& far) : near_(near), far_(far) {
  std::string program = "/usr/bin/socat";
  std::string a = "pty,raw,echo=0,link=" + near;
  std::string b = "pty,raw,echo=0,link=" + far;
  std::vector<char*> argv = {program.data(), a.data(), b.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
    pid_ = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
}

LinePair::~LinePair() {
  // SIGTERM, then a blocking wait, so socat and both ptys are gone before the destructor returns.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

bool LinePair::Ready() const {
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(near_, ec)) && fs::exists(fs::symlink_status(far_, ec))) {
      return true;
    }
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TransferInstallation::TransferInstallation(std::size_t sample_size) {
  // Paths are joined with "/" by TempDir::operator/, so the first field is the absolute path of
  // the line link.
  dir.Write("param.dat",
            dir / "line" + "\r\nreceive\\\r\nYES\r\n" + dir.path() + "\r\nreceive\r\n");
  for (const char* name : kScreenNames) dir.Write(name, ScreenImageFile(name));
  dir.MakeDirectory("receive");
  dir.MakeDirectory("remote/inbox");
  // Different seeds for sample.bin and remote.bin make a file that comes back in the wrong
  // direction show up in a comparison.
  dir.Write("send/sample.bin", RandomBytes(sample_size, 1));
  dir.Write("send/notes.txt", "A few words.\r\n");
  dir.Write("-y", "A file, not an option.\r\n");
  dir.Write("remote/outbox/remote.bin", RandomBytes(sample_size, 2));
}

RunOptions TransferInstallation::Options() const {
  RunOptions options;
  options.program = Zolmar();
  options.directory = dir.path();
  options.timeout = 60s;
  // The drivers' waits, short: a test waits for nothing it does not look at.
  options.env["ZOLMAR_DRIVER_WAITS"] = "cancel=2,hangup=2,drain=2,settle=0.5";
  options.env["ZOLMAR_LOG"] = dir / "transfers.log";
  // Applied last, so a test's env entries override both the variables set here and the defaults.
  for (const auto& [name, value] : env) options.env[name] = value;
  return options;
}

std::vector<std::vector<std::string>> TransferInstallation::Log() const {
  std::vector<std::vector<std::string>> lines;
  // A missing log gives no lines at all.
  std::string text = dir.Exists("transfers.log") ? dir.Read("transfers.log") : "";
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line(text.data() + start, end - start);
    std::vector<std::string> fields;
    std::size_t from = 0;
    // Every tab splits, and empty fields are kept: "a\t\tb\n" gives {"a", "", "b"}, and a line
    // without tabs gives one field.
    while (true) {
      std::size_t tab = line.find('\t', from);
      fields.emplace_back(
          line.substr(from, tab == std::string_view::npos ? line.npos : tab - from));
      if (tab == std::string_view::npos) break;
      from = tab + 1;
    }
    lines.push_back(std::move(fields));
    start = end + 1;
  }
  return lines;
}

std::string TransferInstallation::FarEndScript(std::string_view name, std::string_view command,
                                               bool remote_sends) const {
  std::string folder = dir / (remote_sends ? "remote/outbox" : "remote/inbox");
  // The folder is single-quoted and a failed cd ends the script with status 1, so the command
  // never runs in the wrong place.
  dir.Write(name, "#!/bin/sh\ncd '" + folder + "' || exit 1\n" + std::string(command) + "\n", 0755);
  return dir / name;
}

std::string TransferInstallation::Play(const std::string& command, bool remote_sends,
                                       std::string_view keys, std::string_view answer,
                                       bool own_terminal, const std::string& wrapper) {
  // The peer starts before zolmar so that the line link exists by the time zolmar opens the port.
  Peer peer(dir / "line", dir / (remote_sends ? "remote/outbox" : "remote/inbox"), command,
            dir / "peer.log", own_terminal);
  EXPECT_TRUE(peer.Listening()) << "the peer did not start: " << dir.Read("peer.log");
  device = peer.Device();
  RunOptions options = Options();
  if (!wrapper.empty()) {
    // sh runs the wrapper and then execs zolmar, so zolmar takes over the shell's process and its
    // terminal.
    options.args = {"-c", wrapper + "; exec '" + options.program + "'"};
    options.program = "/bin/sh";
  }
  PtySession session(options);
  // Each screen shows its own name, so "TTYPE.BSV" means the first screen is up and ready for
  // keys.
  EXPECT_TRUE(session.WaitForText("TTYPE.BSV")) << session.ScreenText();
  session.Type(keys);
  if (!answer.empty()) {
    EXPECT_TRUE(session.WaitForText("Filename")) << session.ScreenText();
    session.Type(answer);
  }
  EXPECT_TRUE(session.WaitForText("press Enter to go on", kTransferDeadline))
      << session.ScreenText() << "\n"
      << dir.Read("peer.log");
  // Read before Enter is typed, because what the driver said is only on screen while it waits.
  std::string said = Words(session.ScreenText());
  session.Type("\r");
  EXPECT_EQ(session.WaitForExit(10s), 0) << session.ScreenText();
  output = session.output();
  // The protocol went over the line, never onto the user's terminal.
  EXPECT_EQ(output.find(kZmodemHeader), std::string::npos);
  // The lock went with the driver.
  EXPECT_FALSE(fs::exists(LockFileOf(device))) << LockFileOf(device);
  // Gives the far end 5s to finish on its own before it is terminated.
  peer.Stop(5s);
  return said;
}

}  // namespace zolmar::e2e
