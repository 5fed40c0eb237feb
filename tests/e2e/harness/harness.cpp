/*
 * Supplies the end-to-end harness: temporary directories, programs run on a pseudo-terminal or
 * with standard input, output and error in temporary files, and scripts that log the command lines
 * and driver calls zolmar makes. Both runners build an Exec from RunOptions before forking, and
 * the child then only resets signals, changes directory, optionally becomes nobody and calls
 * execve. PtySession keeps the master side non-blocking. Pump drains it into output_ and the
 * emulated terminal, and WaitFor, Settle and WaitForExit loop over Pump. running() reaps the child
 * with WNOHANG and keeps exited_ and exit_code_ for later calls.
 */
#include "harness.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "system/cp437.h"
#include "system/write_all.h"

namespace zolmar::e2e {
namespace {

namespace fs = std::filesystem;

// Entries from options.env come first; the test process's sanitizer variables are added only when
// options.env lacks them. Nothing else is inherited, because this list becomes the child's whole
// environment.
std::vector<std::string> EnvironmentList(const RunOptions& options) {
  std::vector<std::string> list;
  for (const auto& [key, value] : options.env) list.push_back(key + "=" + value);
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (options.env.count(name)) continue;
    if (const char* value = ::getenv(name)) list.push_back(std::string(name) + "=" + value);
  }
  return list;
}

// The child side: everything is prepared before fork, so the child only calls what is safe.
struct Exec {
  // argv and envp point into the buffers of argv_strings and env_strings, so those vectors must
  // stay unchanged until execve.
  std::vector<std::string> argv_strings;
  std::vector<std::string> env_strings;
  std::vector<char*> argv;
  std::vector<char*> envp;
  std::string directory;
  bool as_nobody = false;

  explicit Exec(const RunOptions& options)
      : env_strings(EnvironmentList(options)), as_nobody(options.as_nobody) {
    argv_strings.push_back(options.program);
    for (const auto& a : options.args) argv_strings.push_back(a);
    for (auto& s : argv_strings) argv.push_back(s.data());
    // execve needs both arrays ended by a null pointer.
    argv.push_back(nullptr);
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    directory = options.directory;
  }

  [[noreturn]] void Run() {
    // Handlers and the signal mask are inherited across fork and exec. Resetting them keeps a
    // signal the test process ignores or blocks from changing how the program reacts. SIGKILL and
    // SIGSTOP just fail here.
    for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // A failed chdir, a failed change of identity and a failed execve end in 126, 125 and 127,
    // which the caller sees as the run's exit code.
    if (!directory.empty() && ::chdir(directory.c_str()) != 0) ::_exit(126);
    if (as_nobody) {
      constexpr gid_t kNogroup = 65534;
      constexpr uid_t kNobody = 65534;
      // The groups and the group id must be changed before setuid, since a process running as
      // nobody may no longer change them.
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0) {
        ::_exit(125);
      }
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
};

// exit(75) gives 75 and death by SIGTERM gives 128 + 15 = 143, as a shell reports them; any other
// status gives -1.
int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

// When ZOLMAR_TEST_ROOT is unset or empty, the built path is used; otherwise root/usr/bin/name
// must be executable, or the whole test binary exits with 2.
const char* ProgramUnderTest(const char* name, const char* built) {
  const char* root = ::getenv("ZOLMAR_TEST_ROOT");
  if (root == nullptr || *root == '\0') return built;
  std::error_code error;
  fs::path program = fs::absolute(fs::path(root) / "usr/bin" / name, error);
  if (error || ::access(program.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "ZOLMAR_TEST_ROOT=%s holds no program usr/bin/%s\n", root, name);
    std::exit(2);
  }
  // Lives as long as the tests; strdup keeps it reachable for the leak checker.
  return ::strdup(program.c_str());
}

// ---------------------------------------------------------------- TempDir

TempDir::TempDir() {
  // mkdtemp fills in the XXXXXX in place, so it needs the writable buffer of this string.
  std::string pattern = (fs::temp_directory_path() / "zolmar-e2e-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Give back permissions that a test took away, so everything can be removed.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // Symlinks are skipped, so no permissions change on targets outside the tree.
    if (!it->is_symlink())
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

// Missing parent directories are created first.
void TempDir::Write(std::string_view name, std::string_view bytes, mode_t mode) const {
  fs::path file = fs::path(path_) / std::string(name);
  fs::create_directories(file.parent_path());
  {
    // The inner block closes the stream before chmod, so even a file given mode 0 gets its bytes.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  ::chmod(file.c_str(), mode);
}

// A missing or unreadable file yields an empty string, which ReadCommandLog and the tests read as
// "nothing logged".
std::string TempDir::Read(std::string_view name) const {
  std::ifstream in(fs::path(path_) / std::string(name), std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

bool TempDir::Exists(std::string_view name) const {
  std::error_code ec;
  // symlink_status counts a dangling symlink as existing.
  return fs::exists(fs::symlink_status(fs::path(path_) / std::string(name), ec));
}

void TempDir::MakeDirectory(std::string_view name) const {
  fs::create_directories(fs::path(path_) / std::string(name));
}

std::map<std::string, std::string> RunOptions::DefaultEnvironment() {
  return {
      {"PATH", "/usr/local/bin:/usr/bin:/bin"},
      {"TERM", "xterm"},
      {"LANG", "C.UTF-8"},
      {"HOME", "/root"},
      // The drivers' transfer log: none, unless a test names one of its own.
      {"ZOLMAR_LOG", "-"},
  };
}

// ---------------------------------------------------------------- PtySession

PtySession::PtySession(const RunOptions& options) : terminal_(options.rows, options.columns) {
  // Exec is built before forkpty, so the child allocates nothing before execve.
  Exec exec(options);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.columns);
  // forkpty gives the child a new session with the slave as its controlling terminal and standard
  // streams, sized rows by columns from the start.
  pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  if (pid_ == 0) exec.Run();
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  kill_at_ = std::chrono::steady_clock::now() + options.timeout;
  // Keys, pastes and the terminal's answers go to the program.
  terminal_.SetSink([this](std::string_view bytes) {
    // After HangUp master_ is -1, and the terminal's answers are dropped.
    if (master_ >= 0) WriteAll(master_, bytes);
  });
}

PtySession::~PtySession() {
  // An unfinished child is killed and reaped, so it cannot outlive the session.
  if (!exited_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (master_ >= 0) ::close(master_);
}

void PtySession::Type(std::string_view bytes) { WriteAll(master_, bytes); }

void PtySession::PressKey(int vterm_key) { terminal_.PressKey(vterm_key); }

void PtySession::Paste(std::string_view text) { terminal_.Paste(text); }

// Closing the master hangs up the program's terminal. eof_ keeps Pump from polling the closed
// descriptor.
void PtySession::HangUp() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
  eof_ = true;
}

bool PtySession::Pump(std::chrono::milliseconds wait) {
  // Once options.timeout has passed, every Pump sends SIGKILL until the child is reaped.
  if (std::chrono::steady_clock::now() > kill_at_ && !exited_) {
    ::kill(pid_, SIGKILL);
  }
  if (eof_) {
    // With no more output to read, a short sleep keeps the callers' loops from spinning while the
    // child has yet to be reaped.
    if (!exited_) std::this_thread::sleep_for(std::min(wait, std::chrono::milliseconds(5)));
    return false;
  }
  pollfd pfd{master_, POLLIN, 0};
  int ready = ::poll(&pfd, 1, static_cast<int>(wait.count()));
  if (ready <= 0) return false;
  char buffer[8192];
  bool got = false;
  for (;;) {
    ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) {
      output_.append(buffer, static_cast<std::size_t>(n));
      terminal_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
      got = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 or EIO means no slave descriptor is open any more. EAGAIN just ends this batch.
    if (n == 0 || (n < 0 && errno == EIO)) eof_ = true;
    break;
  }
  return got;
}

bool PtySession::WaitFor(const std::function<bool()>& condition,
                         std::chrono::milliseconds deadline) {
  auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    if (condition()) return true;
    auto now = std::chrono::steady_clock::now();
    if (now >= end) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
    // Pumping in slices of at most 50 ms rechecks the condition soon after each piece of output.
    Pump(std::min(left, std::chrono::milliseconds(50)));
    // When no output can come and the child has been reaped, the condition cannot change, so one
    // last check is returned instead of waiting for the deadline. After HangUp with the child
    // still alive, the loop goes on.
    if (eof_) {
      running();
      if (exited_) {
        return condition();
      }
    }
  }
}

bool PtySession::WaitForText(std::string_view utf8, std::chrono::milliseconds deadline) {
  return WaitFor([&] { return ScreenText().find(utf8) != std::string::npos; }, deadline);
}

void PtySession::Settle(std::chrono::milliseconds quiet) {
  auto end = std::chrono::steady_clock::now() + quiet;
  while (std::chrono::steady_clock::now() < end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    // Pumps for the whole period, whatever arrives. At least 1 ms keeps poll from being asked for
    // a zero wait.
    Pump(std::max(left, std::chrono::milliseconds(1)));
  }
}

bool PtySession::running() {
  if (exited_) return false;
  int status = 0;
  // The status is decoded only once; later calls return false through exited_.
  pid_t done = ::waitpid(pid_, &status, WNOHANG);
  if (done == pid_) {
    exited_ = true;
    exit_code_ = DecodeStatus(status);
  }
  return !exited_;
}

int PtySession::WaitForExit(std::chrono::milliseconds deadline) {
  auto end = std::chrono::steady_clock::now() + deadline;
  while (running()) {
    // At the deadline the child is killed and reaped, and -1 stands for "did not end in time".
    if (std::chrono::steady_clock::now() >= end) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      exited_ = true;
      exit_code_ = -1;
      return exit_code_;
    }
    Pump(20ms);
  }
  // Take what is left in the pseudo-terminal.
  while (!eof_ && Pump(20ms)) {
  }
  return exit_code_;
}

void PtySession::Signal(int signal_number) { ::kill(pid_, signal_number); }

void PtySession::Resize(int rows, int columns) {
  // Changing the emulator and then the kernel's size makes the kernel signal the child's
  // foreground group, so a redraw lands in a terminal of the new size.
  terminal_.Resize(rows, columns);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ::ioctl(master_, TIOCSWINSZ, &size);
}

termios PtySession::Mode() const {
  termios mode{};
  ::tcgetattr(master_, &mode);
  return mode;
}

std::string ModeString(const termios& mode) {
  std::ostringstream out;
  // The four flag words in hex, then every c_cc byte, all split by colons: two strings are equal
  // only when every flag and control character matches.
  out << std::hex << mode.c_iflag << ':' << mode.c_oflag << ':' << mode.c_cflag << ':'
      << mode.c_lflag;
  for (cc_t c : mode.c_cc) out << ':' << static_cast<unsigned>(c);
  return out.str();
}

std::string FreshMode() {
  int master = -1;
  int slave = -1;
  // A brand-new pseudo-terminal's mode is the baseline tests expect after a run. If none can be
  // opened, the returned text never equals a ModeString, so those comparisons fail.
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "no pseudo-terminal";
  termios mode{};
  ::tcgetattr(master, &mode);
  ::close(slave);
  ::close(master);
  return ModeString(mode);
}

// ---------------------------------------------------------------- redirected runs

RedirectedRun RunRedirected(const RunOptions& options, std::string_view input) {
  char in_name[] = "/tmp/zolmar-in-XXXXXX";
  char out_name[] = "/tmp/zolmar-out-XXXXXX";
  char err_name[] = "/tmp/zolmar-err-XXXXXX";
  int in_fd = ::mkstemp(in_name);
  int out_fd = ::mkstemp(out_name);
  int err_fd = ::mkstemp(err_name);
  // The input is written and then rewound, so the child, which shares the file offset, reads it
  // from the start.
  WriteAll(in_fd, input);
  ::lseek(in_fd, 0, SEEK_SET);
  Exec exec(options);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();  // no controlling terminal
    ::dup2(in_fd, 0);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    exec.Run();
  }
  RedirectedRun result;
  auto end = std::chrono::steady_clock::now() + options.timeout;
  int status = 0;
  for (;;) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      result.exit_code = DecodeStatus(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= end) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      result.exit_code = -1;
      break;
    }
    // Output goes to files, not pipes, so the child never blocks on a full pipe while the parent
    // only polls its status every 5 ms.
    std::this_thread::sleep_for(5ms);
  }
  auto slurp = [](const char* name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
  };
  result.out = slurp(out_name);
  result.err = slurp(err_name);
  for (int fd : {in_fd, out_fd, err_fd}) ::close(fd);
  for (const char* name : {in_name, out_name, err_name}) ::unlink(name);
  return result;
}

// ---------------------------------------------------------------- recording interpreter

std::string StubDriverShell(const TempDir& dir) {
  // zolmar-shell runs the driver words from the drivers beside it before PATH: a copy of it in
  // the test's directory, with the stub drivers of bin/ as its drivers, runs the stubs.
  dir.MakeDirectory("shell");
  // Overwriting and ignoring an existing symlink let this run more than once in one directory,
  // e.g. from WriteRecordingInterpreter and again from a test.
  fs::copy_file(kZolmarShell, dir / "shell/zolmar-shell", fs::copy_options::overwrite_existing);
  std::error_code ignored;
  fs::create_directory_symlink("../bin", dir / "shell/drivers", ignored);
  return dir / "shell/zolmar-shell";
}

std::string WriteRecordingInterpreter(const TempDir& dir, bool run_lines, std::string_view before) {
  std::string script = "#!/bin/sh\n";
  script += "# Records each command line with the directory it runs in.\n";
  // Each call appends its working directory and its second argument to commands.log, split by a
  // tab. Then comes before, and with run_lines the stub shell replaces this script with the same
  // arguments.
  script += "printf '%s\\t%s\\n' \"$(pwd)\" \"$2\" >> '" + dir.path() + "/commands.log'\n";
  script += before;
  if (run_lines) script += "exec '" + StubDriverShell(dir) + "' \"$@\"\n";
  dir.Write("comspec.sh", script, 0755);
  return dir / "comspec.sh";
}

std::vector<CommandRecord> ReadCommandLog(const TempDir& dir) {
  std::vector<CommandRecord> records;
  std::istringstream in(dir.Read("commands.log"));
  std::string line;
  while (std::getline(in, line)) {
    auto tab = line.find('\t');
    // Text before the first tab is the directory and the rest is the line; a line without a tab
    // keeps the whole text as the directory and an empty line.
    records.push_back({line.substr(0, tab), tab == std::string::npos ? "" : line.substr(tab + 1)});
  }
  return records;
}

std::vector<std::string> ReadCommandLines(const TempDir& dir) {
  std::vector<std::string> lines;
  for (const auto& record : ReadCommandLog(dir)) lines.push_back(record.line);
  return lines;
}

void WriteStubDriver(const TempDir& dir, std::string_view name) {
  std::string script = "#!/bin/sh\n";
  // Each call of a stub driver logs its own name, its working directory and all its arguments to
  // drivers.log, split by tabs.
  script += "printf '%s\\t%s\\t%s\\n' \"$(basename \"$0\")\" \"$(pwd)\" \"$*\" >> '" + dir.path() +
            "/drivers.log'\n";
  dir.Write("bin/" + std::string(name), script, 0755);
}

}  // namespace zolmar::e2e
