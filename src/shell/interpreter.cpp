#include "shell/interpreter.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/builtins.h"
#include "shell/command_line.h"
#include "shell/driver_lookup.h"
#include "shell/file_lookup.h"
#include "shell/output.h"
#include "system/interrupts_ignored.h"

extern char** environ;

namespace zolmar::shell {
namespace {

const char* ExecFailureMessage(int error) {
  switch (error) {
    case ENOMEM:
    case E2BIG:
      return "Insufficient memory\n";
    case EACCES:
    case EPERM:
    case ETXTBSY:
      return "Access denied\n";
    default:
      return "Bad command or file name\n";
  }
}

int ExitStatus(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return 1;
}

// Starts the program with the words as its arguments and waits for it to end.
int RunProgram(const std::string& program, std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  InterruptsIgnored interrupts_ignored;
  pid_t pid = ::fork();
  if (pid < 0) {
    WriteLine(STDOUT_FILENO, "Insufficient memory");
    return 1;
  }
  if (pid == 0) {
    interrupts_ignored.Restore();
    ::execve(program.c_str(), argv.data(), environ);
    WriteAll(STDOUT_FILENO, ExecFailureMessage(errno));
    ::_exit(1);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 1;
  }
  return ExitStatus(status);
}

}  // namespace

int RunLine(std::string_view line) {
  Command command = SplitCommandLine(line);
  if (command.words.empty()) return 0;
  // Built in, it runs in this process: "cd" then changes our own directory.
  if (auto builtin = MatchBuiltin(command)) return RunBuiltin(*builtin, STDOUT_FILENO);
  const char* path_variable = std::getenv("PATH");
  auto program = FindCommand(command.words.front(), path_variable ? path_variable : kDefaultPath);
  if (!program) {
    WriteLine(STDOUT_FILENO, "Bad command or file name");
    return 1;
  }
  return RunProgram(*program, command.words);
}

}  // namespace zolmar::shell
