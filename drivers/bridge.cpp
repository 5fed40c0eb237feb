#include "drivers/bridge.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "system/write_all.h"

namespace zolmar::drivers {
namespace {

volatile sig_atomic_t caught_signal = 0;
int signal_pipe[2] = {-1, -1};

void OnSignal(int number) {
  int saved = errno;
  if (caught_signal == 0) caught_signal = number;
  char byte = 1;
  [[maybe_unused]] ssize_t ignored = ::write(signal_pipe[1], &byte, 1);
  errno = saved;
}

// Bytes on their way from one descriptor to another.
struct Pipe {
  int from = -1;
  int to = -1;
  std::string buffer;
  std::size_t moved = 0;
  bool ended = false;  // nothing more comes from `from`

  static constexpr std::size_t kLimit = 1 << 16;
  bool WantsInput() const { return !ended && from >= 0 && buffer.size() < kLimit; }
  bool WantsOutput() const { return to >= 0 && !buffer.empty(); }

  void Read() {
    char chunk[8192];
    ssize_t length = ::read(from, chunk, sizeof chunk);
    if (length > 0) {
      buffer.append(chunk, static_cast<std::size_t>(length));
    } else if (length == 0 || (errno != EAGAIN && errno != EINTR)) {
      ended = true;  // end of file, or EIO: the line was hung up
    }
  }
  // false when `to` is gone (EPIPE, EIO): what is left cannot be delivered.
  bool Write() {
    ssize_t length = ::write(to, buffer.data(), buffer.size());
    if (length > 0) {
      buffer.erase(0, static_cast<std::size_t>(length));
      moved += static_cast<std::size_t>(length);
      return true;
    }
    return length < 0 && (errno == EAGAIN || errno == EINTR);
  }
};

void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

void CatchSignals() {
  if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) std::abort();
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(number, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
}

int CaughtSignal() { return caught_signal; }

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/bin:/bin";
  while (true) {
    std::size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

BridgeResult RunBridged(const std::vector<std::string>& argv, const std::string& directory,
                        int line_fd, int error_fd, bool own_terminal) {
  BridgeResult result;
  auto start = std::chrono::steady_clock::now();
  // The program's input and output, and our ends of them: two pipes, or one pseudo terminal
  // whose master we read and write (a second descriptor of it, so each side closes its own).
  int child_in = -1, child_out = -1, our_write = -1, our_read = -1;
  if (own_terminal) {
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
      result.status = 2;
      return result;
    }
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    child_in = slave;
    child_out = ::fcntl(slave, F_DUPFD_CLOEXEC, 3);
    our_read = master;
    our_write = ::fcntl(master, F_DUPFD_CLOEXEC, 3);
  } else {
    int to_child[2];
    int from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0) {
      result.status = 2;
      return result;
    }
    if (::pipe2(from_child, O_CLOEXEC) != 0) {
      ::close(to_child[0]);
      ::close(to_child[1]);
      result.status = 2;
      return result;
    }
    child_in = to_child[0];
    our_write = to_child[1];
    our_read = from_child[0];
    child_out = from_child[1];
  }
  std::vector<char*> args;
  for (const std::string& argument : argv) args.push_back(const_cast<char*>(argument.c_str()));
  args.push_back(nullptr);

  pid_t child = ::fork();
  if (child == 0) {
    if (own_terminal) {
      // A session of its own with the pseudo terminal as its controlling terminal.
      ::setsid();
      ::ioctl(child_in, TIOCSCTTY, 0);
    } else {
      ::setpgid(0, 0);
    }
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::signal(number, SIG_DFL);
    if (::dup2(child_in, STDIN_FILENO) < 0 || ::dup2(child_out, STDOUT_FILENO) < 0 ||
        ::dup2(error_fd, STDERR_FILENO) < 0) {
      ::_exit(126);
    }
    if (!directory.empty() && ::chdir(directory.c_str()) != 0) ::_exit(126);
    ::execvp(args[0], args.data());
    std::string message = argv[0] + ": " + std::strerror(errno) + "\n";
    WriteAll(STDERR_FILENO, message);
    ::_exit(127);
  }
  ::close(child_in);
  ::close(child_out);
  if (child < 0) {
    ::close(our_write);
    ::close(our_read);
    result.status = 2;
    return result;
  }
  if (!own_terminal) ::setpgid(child, child);  // so the group is there before any signal
  SetNonBlocking(our_write);
  SetNonBlocking(our_read);

  Pipe inbound;   // line -> program
  Pipe outbound;  // program -> line
  inbound.from = line_fd;
  inbound.to = our_write;
  outbound.from = our_read;
  outbound.to = line_fd;
  bool terminated = false;
  std::chrono::steady_clock::time_point kill_at{};
  std::chrono::steady_clock::time_point hangup_at{};
  bool line_gone = false;
  auto cancel = [&] {
    if (terminated) return;
    terminated = true;
    result.cancelled_by = caught_signal;
    ::kill(-child, SIGTERM);
    kill_at = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  };
  if (caught_signal) cancel();

  // Until the program has closed its output and all of it has gone to the line.
  while (!outbound.ended || outbound.WantsOutput()) {
    pollfd fds[4];
    nfds_t count = 0;
    auto add = [&](int fd, short events) {
      fds[count] = {fd, events, 0};
      return count++;
    };
    nfds_t signals = add(signal_pipe[0], POLLIN);
    // The line is read into the program while the program takes input.
    short line_wanted = static_cast<short>((inbound.WantsInput() ? POLLIN : 0) |
                                           (outbound.WantsOutput() ? POLLOUT : 0));
    // A hung-up line is polled no more: it would report its hangup again and again.
    nfds_t line_index = line_wanted ? add(line_fd, line_wanted) : 99;
    nfds_t program_in = inbound.to >= 0 && inbound.WantsOutput() ? add(inbound.to, POLLOUT) : 99;
    nfds_t program_out = outbound.WantsInput() ? add(outbound.from, POLLIN) : 99;
    // The line hung up (the far end or the modem went away): the program has what came before
    // and the end of its input; one that still waits for the far end after a grace period is
    // ended as a cancelled transfer is.
    bool hung_up = line_gone && inbound.to < 0;
    if (hung_up && hangup_at == std::chrono::steady_clock::time_point{}) {
      hangup_at = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    }
    if (hung_up && !terminated && std::chrono::steady_clock::now() > hangup_at) {
      result.line_hung_up = true;
      terminated = true;
      ::kill(-child, SIGTERM);
      kill_at = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    }
    int timeout = terminated || hung_up ? 200 : -1;
    if (::poll(fds, count, timeout) < 0 && errno != EINTR) break;
    if (fds[signals].revents) {
      char drain[64];
      while (::read(signal_pipe[0], drain, sizeof drain) > 0) {
      }
      cancel();
    }
    if (terminated && std::chrono::steady_clock::now() > kill_at) {
      ::kill(-child, SIGKILL);
    }
    short line_events = line_index != 99 ? fds[line_index].revents : 0;
    if (line_events & (POLLIN | POLLHUP | POLLERR)) {
      if (inbound.WantsInput()) {
        inbound.Read();
        line_gone = inbound.ended;
      }
    }
    if ((line_events & (POLLOUT | POLLERR)) && outbound.WantsOutput()) {
      if (!outbound.Write()) {
        outbound.buffer.clear();  // the line is gone: nothing more can reach the far end
        outbound.to = -1;
      }
    }
    if ((line_events & POLLHUP) && !(line_events & POLLIN)) inbound.ended = line_gone = true;
    if (program_in != 99 && fds[program_in].revents) {
      if (!inbound.Write()) {
        inbound.buffer.clear();  // the program no longer reads
        ::close(inbound.to);
        inbound.to = -1;
        inbound.ended = true;
      }
    }
    if (program_out != 99 && fds[program_out].revents) outbound.Read();
    // The line ended: the program gets the end of its input once it has what came before.
    if (inbound.ended && inbound.buffer.empty() && inbound.to >= 0) {
      ::close(inbound.to);
      inbound.to = -1;
    }
    if (outbound.to < 0 && !outbound.ended) {
      // Keep reading the program's output so that it never blocks on a full pipe.
      outbound.buffer.clear();
    }
    if (line_events & POLLNVAL) break;
  }
  if (inbound.to >= 0) ::close(inbound.to);
  ::close(outbound.from);

  int wait_status = 0;
  while (::waitpid(child, &wait_status, 0) < 0) {
    if (errno != EINTR) break;
    if (caught_signal) cancel();
  }
  result.status = WIFEXITED(wait_status)     ? WEXITSTATUS(wait_status)
                  : WIFSIGNALED(wait_status) ? 128 + WTERMSIG(wait_status)
                                             : 1;
  result.bytes_in = inbound.moved;
  result.bytes_out = outbound.moved;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

}  // namespace zolmar::drivers
