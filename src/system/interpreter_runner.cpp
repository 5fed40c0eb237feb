#include "system/interpreter_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "system/cp437.h"
#include "system/failure.h"
#include "system/interrupts_ignored.h"
#include "system/program_directory.h"
#include "system/running_command.h"

extern char** environ;

namespace zolmar {
namespace {

constexpr std::string_view kComspec = "COMSPEC=";
constexpr std::string_view kDefaultInterpreter = "zolmar-shell";

ErrorNumber StartErrorNumber(int error) {
  return error == ENOMEM ? kOutOfMemory : kIllegalFunctionCall;
}

}  // namespace

std::string FindInterpreter(char** environment) {
  for (char** entry = environment; entry && *entry; ++entry) {
    std::string_view text(*entry);
    // The name is compared byte for byte: comspec= in small letters is another variable.
    if (text.substr(0, kComspec.size()) == kComspec)
      return std::string(text.substr(kComspec.size()));
  }
  std::string directory = RunningProgramDirectory();
  return (directory.empty() ? "." : directory) + "/" + std::string(kDefaultInterpreter);
}

void InterpreterRunner::Run(std::string_view line, std::source_location where) {
  // A 00h byte (typed from a redirected file) cannot travel in an argument: the line would be
  // cut short there and a different command would run.
  if (line.find('\0') != std::string_view::npos) Fail(kIllegalFunctionCall, where);
  // Everything the child needs is built before fork: the child must not allocate.
  std::string interpreter = FindInterpreter(environ);
  std::string command = TextToUtf8(line);
  std::string switch_c = "/C";
  std::vector<char*> argv{interpreter.data()};
  if (!line.empty()) {
    argv.push_back(switch_c.data());
    argv.push_back(command.data());
  }
  argv.push_back(nullptr);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) Fail(StartErrorNumber(errno), where);
  InterruptsIgnored ignore;
  // SIGTERM and SIGHUP wait until the command is known to their handlers, which pass them on to
  // it; processes the command leaves without their parent are still reached through this one.
  CollectOrphanedDescendants();
  sigset_t ending;
  sigset_t previous_mask;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGHUP);
  ::sigprocmask(SIG_BLOCK, &ending, &previous_mask);
  pid_t pid = ::fork();
  if (pid > 0) SetRunningCommand(pid);
  if (pid != 0) ::sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
  if (pid < 0) {
    int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    Fail(StartErrorNumber(error), where);
  }
  if (pid == 0) {
    ::close(report[0]);
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD,
                    SIGWINCH, SIGCONT}) {
      ::signal(sig, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(argv[0], argv.data(), environ);
    int error = errno;
    [[maybe_unused]] auto written = ::write(report[1], &error, sizeof error);
    ::_exit(127);
  }
  ::close(report[1]);
  int exec_error = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &exec_error, sizeof exec_error);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  SetRunningCommand(0);
  // Processes of the command that ended after their parent are collected here.
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  // The command's exit status is never looked at: a failed or interrupted command has ended.
  if (got == static_cast<ssize_t>(sizeof exec_error)) Fail(StartErrorNumber(exec_error), where);
}

}  // namespace zolmar
