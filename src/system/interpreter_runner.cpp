#include "system/interpreter_runner.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "system/cp437.h"
#include "system/failure.h"
#include "system/interrupts_ignored.h"
#include "system/program_directory.h"
#include "system/running_command.h"
#include "system/spawn.h"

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
  SpawnRequest request;
  request.program = FindInterpreter(environ);
  request.argv = {request.program};
  if (!line.empty()) request.argv.insert(request.argv.end(), {"/C", TextToUtf8(line)});

  InterruptsIgnored ignore;
  // SIGTERM and SIGHUP wait until the command is known to their handlers, which pass them on to
  // it; processes the command leaves without their parent are still reached through this one.
  CollectOrphanedDescendants();
  // The command gets default signal handling: Ctrl-C and Ctrl-\ are ignored only while this
  // program waits.
  request.default_signals = {SIGINT,  SIGQUIT, SIGTERM, SIGHUP,   SIGPIPE, SIGTSTP,
                             SIGTTIN, SIGTTOU, SIGCHLD, SIGWINCH, SIGCONT};
  request.started = [](pid_t pid) { SetRunningCommand(pid); };
  Spawned child = Spawn(request);
  if (!child) {
    SetRunningCommand(0);
    Fail(StartErrorNumber(child.error), where);
  }
  WaitForChild(child.pid);
  SetRunningCommand(0);
  // Processes of the command that ended after their parent are collected here.
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  // The command's exit status is never looked at: a failed or interrupted command has ended.
}

}  // namespace zolmar
