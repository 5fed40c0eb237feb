/*
 * Runs one command line: a built-in inside this process, otherwise the program FindCommand finds,
 * spawned as a child and waited for. A failure to start prints a DOS message on standard output
 * and gives status 1.
 */
#include "shell/interpreter.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/builtins.h"
#include "shell/command_line.h"
#include "shell/driver_lookup.h"
#include "shell/output.h"
#include "system/disk_entries.h"
#include "system/interrupts_ignored.h"
#include "system/names.h"
#include "system/program_search.h"
#include "system/spawn.h"

namespace zolmar::shell {
namespace {

// Maps the errno of a failed exec to a DOS message; any other error reads as a missing program, so
// ENOENT gives "Bad command or file name".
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

// Starts the program with the words as its arguments and waits for it to end.
int RunProgram(const std::string& program, const std::vector<std::string>& words) {
  // The guard lives until WaitForChild returns, so its effect covers the whole wait.
  InterruptsIgnored interrupts_ignored;
  SpawnRequest request;
  request.program = program;
  request.argv = words;
  request.default_signals = interrupts_ignored.DefaultBefore();
  Spawned child = Spawn(request);
  if (!child) {
    // A failure at any step before the exec is reported as lack of memory.
    WriteAll(STDOUT_FILENO, child.failed_at == SpawnStep::kExec ? ExecFailureMessage(child.error)
                                                                : "Insufficient memory\n");
    return 1;
  }
  return ExitStatusOf(WaitForChild(child.pid));
}

}  // namespace

int RunLine(std::string_view line) {
  Command command = SplitCommandLine(line);
  if (command.words.empty()) return 0;
  // Built in, it runs in this process: "cd" then changes our own directory.
  if (auto builtin = MatchBuiltin(command)) return RunBuiltin(*builtin, STDOUT_FILENO);
  const char* path_variable = std::getenv("PATH");
  // An unset PATH falls back to kDefaultPath; a set but empty PATH is passed on as it is.
  auto program = FindCommand(command.words.front(), path_variable ? path_variable : kDefaultPath);
  if (!program) {
    WriteLine(STDOUT_FILENO, "Bad command or file name");
    return 1;
  }
  return RunProgram(*program, command.words);
}

}  // namespace zolmar::shell
