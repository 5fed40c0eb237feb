#include "system/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace zolmar {
namespace {

// What the child writes into the report pipe when it cannot run the program.
struct StartFailure {
  SpawnStep step;
  int error;
};

[[noreturn]] void ReportAndEnd(int report_fd, SpawnStep step) {
  StartFailure failure{step, errno};
  [[maybe_unused]] ssize_t written = ::write(report_fd, &failure, sizeof failure);
  ::_exit(127);
}

// The signals whose handler is this program's own: between the fork and the exec such a
// handler would run in the child, on the parent's data.
std::vector<int> CaughtSignals() {
  std::vector<int> caught;
  for (int number = 1; number < NSIG; ++number) {
    struct sigaction current {};
    if (number == SIGKILL || number == SIGSTOP) continue;
    if (::sigaction(number, nullptr, &current) != 0) continue;
    if (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN) caught.push_back(number);
  }
  return caught;
}

}  // namespace

Spawned Spawn(const SpawnRequest& request) {
  // Everything the child uses is made here: after the fork only async-signal-safe calls.
  std::vector<char*> argv;
  argv.reserve(request.argv.size() + 1);
  for (const std::string& word : request.argv) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  char** environment = request.environment ? request.environment : environ;
  std::vector<int> defaults = CaughtSignals();
  defaults.insert(defaults.end(), request.default_signals.begin(), request.default_signals.end());

  Spawned result;
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    result.failed_at = SpawnStep::kPipe;
    result.error = errno;
    return result;
  }
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &previous);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    for (int number : defaults) ::signal(number, SIG_DFL);
    switch (request.session) {
      case ChildSession::kInherited:
        break;
      case ChildSession::kOwnGroup:
        if (::setpgid(0, 0) != 0) ReportAndEnd(report[1], SpawnStep::kSetup);
        break;
      case ChildSession::kOwnSessionWithTerminal:
        if (::setsid() < 0) ReportAndEnd(report[1], SpawnStep::kSetup);
        break;
    }
    for (const auto& [child_fd, parent_fd] : request.descriptors) {
      // dup2 onto itself would leave the close-on-exec flag standing.
      if (child_fd == parent_fd) {
        if (::fcntl(child_fd, F_SETFD, 0) != 0) ReportAndEnd(report[1], SpawnStep::kSetup);
      } else if (::dup2(parent_fd, child_fd) < 0) {
        ReportAndEnd(report[1], SpawnStep::kSetup);
      }
    }
    if (request.session == ChildSession::kOwnSessionWithTerminal &&
        ::ioctl(STDIN_FILENO, TIOCSCTTY, 0) != 0) {
      ReportAndEnd(report[1], SpawnStep::kSetup);
    }
    if (!request.directory.empty() && ::chdir(request.directory.c_str()) != 0) {
      ReportAndEnd(report[1], SpawnStep::kSetup);
    }
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    ::execve(request.program.c_str(), argv.data(), environment);
    ReportAndEnd(report[1], SpawnStep::kExec);
  }
  int fork_error = errno;
  if (pid > 0) {
    // Set here too, so that the group is there before the caller signals it.
    if (request.session == ChildSession::kOwnGroup) ::setpgid(pid, pid);
    if (request.started) request.started(pid);
  }
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    result.failed_at = SpawnStep::kFork;
    result.error = fork_error;
    return result;
  }
  StartFailure failure{};
  ssize_t got;
  do {
    got = ::read(report[0], &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof failure)) {
    WaitForChild(pid);
    result.failed_at = failure.step;
    result.error = failure.error;
    return result;
  }
  result.pid = pid;
  return result;
}

int WaitForChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 0;
  }
  return status;
}

int ExitStatusOf(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return 1;
}

}  // namespace zolmar
