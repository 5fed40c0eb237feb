// Time from the key that chooses a transfer to the first byte on the line, against starting the
// protocol program on the line directly.
//
//   transfer_start ZOLMAR INSTALLATION ROUNDS
//
// Each round makes a new pseudo serial line (openpty: the bench holds the far end). zolmar runs
// in a pseudo terminal of its own in INSTALLATION, whose param.dat port this program rewrites to
// the line; once the batch menu is up, the clock starts as key 8 (a ZMODEM receive) is written,
// and stops when the first byte arrives at the far end of the line: zolmar's key handling, the
// interpreter, the driver lookup, the lock, the line's set-up and rz's start. The baseline starts
// rz itself on the line, from fork to the first byte. The two take turns in each round.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

// Reads whatever comes from fd until it has been quiet for quiet_ms. On the terminal, the
// device attributes question (ESC [ c) is answered as every terminal answers it, so zolmar does
// not wait for an answer at its first command as it would on a terminal that never answers.
void Settle(int fd, int quiet_ms, bool answer = false) {
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, quiet_ms) <= 0) return;
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) return;
    if (answer && std::string_view(buffer, static_cast<std::size_t>(got)).find("\x1b[c") !=
                      std::string_view::npos) {
      [[maybe_unused]] ssize_t written = ::write(fd, "\x1b[?62;22c", 9);
    }
  }
}

// Waits for the first byte on fd, reading the terminal meanwhile as a terminal would (a program
// that drains its output waits for that); the time it came, or nothing after 10 s.
bool FirstByte(int fd, Clock::time_point& when, int terminal = -1) {
  auto deadline = Clock::now() + std::chrono::seconds(10);
  char buffer[4096];
  while (Clock::now() < deadline) {
    pollfd p[2] = {{fd, POLLIN, 0}, {terminal, POLLIN, 0}};
    if (::poll(p, terminal >= 0 ? 2 : 1, 100) < 0) return false;
    if (p[0].revents & POLLIN) {
      when = Clock::now();
      return ::read(fd, buffer, 1) == 1;
    }
    if (p[0].revents) return false;
    if (terminal >= 0 && p[1].revents && ::read(terminal, buffer, sizeof buffer) <= 0)
      terminal = -1;
  }
  return false;
}

void Reap(pid_t pid) {
  auto deadline = Clock::now() + std::chrono::seconds(5);
  int status;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return;
    }
    ::usleep(2000);
  }
}

double ZolmarRound(const std::string& zolmar, const std::string& installation) {
  int line_master, line_slave;
  if (::openpty(&line_master, &line_slave, nullptr, nullptr, nullptr) != 0) std::exit(1);
  std::string line = ::ttyname(line_slave);
  // The bench keeps the line's own end open too: a pseudo terminal that nobody has open reports
  // a hangup to its far end.
  std::ofstream(installation + "/param.dat") << line << "\r\nrx/\r\nYES\r\n"
                                             << installation << "\r\nrx\r\n";
  int terminal;
  winsize size{25, 80, 0, 0};
  pid_t pid = ::forkpty(&terminal, nullptr, nullptr, &size);
  if (pid == 0) {
    if (::chdir(installation.c_str()) != 0) ::_exit(126);
    ::setenv("TERM", "xterm-256color", 1);
    ::setenv("ZOLMAR_DRIVER_PAUSE", "0", 1);
    ::execl(zolmar.c_str(), zolmar.c_str(), nullptr);
    ::_exit(127);
  }
  Settle(terminal, 150, true);
  if (::write(terminal, "B", 1) != 1) std::exit(1);
  Settle(terminal, 150);
  Clock::time_point start = Clock::now();
  if (::write(terminal, "8", 1) != 1) std::exit(1);
  Clock::time_point first;
  bool got = FirstByte(line_master, first, terminal);
  // Cancel as a ZMODEM sender would (CAN bytes), then hang up: the driver ends and zolmar ends.
  [[maybe_unused]] ssize_t cancelled =
      ::write(line_master, "\x18\x18\x18\x18\x18\x18\x18\x18\x18\x18", 10);
  Settle(line_master, 100);
  ::close(line_slave);
  ::close(line_master);  // the line hangs up: the driver ends its transfer and zolmar ends
  Settle(terminal, 50);
  Reap(pid);
  ::close(terminal);
  return got ? std::chrono::duration<double, std::milli>(first - start).count() : -1;
}

double DirectRound() {
  int line_master, line_slave;
  if (::openpty(&line_master, &line_slave, nullptr, nullptr, nullptr) != 0) std::exit(1);
  Clock::time_point start = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    ::dup2(line_slave, 0);
    ::dup2(line_slave, 1);
    int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(null_fd, 2);
    ::execlp("rz", "rz", nullptr);
    ::_exit(127);
  }
  ::close(line_slave);
  Clock::time_point first;
  bool got = FirstByte(line_master, first);
  ::close(line_master);
  ::kill(pid, SIGTERM);
  Reap(pid);
  return got ? std::chrono::duration<double, std::milli>(first - start).count() : -1;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: transfer_start ZOLMAR INSTALLATION ROUNDS\n");
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  int rounds = std::atoi(argv[3]);
  // zolmar runs inside the installation: a relative path would no longer name it there.
  char* zolmar_path = ::realpath(argv[1], nullptr);
  if (zolmar_path == nullptr) {
    std::fprintf(stderr, "transfer_start: no %s\n", argv[1]);
    return 2;
  }
  std::string zolmar_program = zolmar_path;
  std::free(zolmar_path);
  std::vector<double> zolmar, direct, ratios;
  for (int round = 0; round < rounds; ++round) {
    double z, d;
    if (round % 2 == 0) {
      z = ZolmarRound(zolmar_program, argv[2]);
      d = DirectRound();
    } else {
      d = DirectRound();
      z = ZolmarRound(zolmar_program, argv[2]);
    }
    if (z < 0 || d < 0) {
      std::fprintf(stderr, "round %d: no byte came on the line (%.0f, %.0f)\n", round, z, d);
      return 1;
    }
    zolmar.push_back(z);
    direct.push_back(d);
    ratios.push_back(z / d);
  }
  std::printf("transfer start, key 8 to the first byte on the line (%d rounds)\n", rounds);
  std::printf("  zolmar -> zolmar-shell -> dsz -> rz: median %.2f ms (IQR %.2f-%.2f)\n",
              Median(zolmar), Quantile(zolmar, 0.25), Quantile(zolmar, 0.75));
  std::printf("  rz started directly on the line:    median %.2f ms (IQR %.2f-%.2f)\n",
              Median(direct), Quantile(direct, 0.25), Quantile(direct, 0.75));
  std::printf("  ratio of the medians: %.2fx (per-round ratios IQR %.2f-%.2f)\n",
              Median(zolmar) / Median(direct), Quantile(ratios, 0.25), Quantile(ratios, 0.75));
  return 0;
}
