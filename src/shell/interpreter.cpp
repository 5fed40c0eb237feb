#include "shell/interpreter.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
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

// A descriptor that this run opened, closed when the run ends.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd() { Reset(); }
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  int get() const { return fd_; }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// DOS's null device works as a redirection target under its own name.
std::string RedirectionPath(std::string_view word) {
  if (EqualsIgnoringCase(word, "nul") || EqualsIgnoringCase(word, "nul:")) return "/dev/null";
  std::string path = ToLinuxPath(word);
  return FindEntry(path, EntryKind::kFile).value_or(path);
}

// One command of the pipeline, ready to start: its descriptors and what it runs.
struct Stage {
  OwnedFd input;   // from "<"; -1: the pipe or the interpreter's own input
  OwnedFd output;  // from ">" or ">>"
  std::optional<BuiltinCall> builtin;
  std::string program;  // the file to execute when it is no built-in
  std::vector<std::string> arguments;
  std::vector<char*> argv;
};

// Opens the redirections and finds the programs of every command before any of them starts, so
// a line that cannot run runs no part of it. Messages go to out_fd.
std::optional<std::vector<Stage>> PrepareStages(std::vector<Command>& commands, int out_fd) {
  const char* path_variable = std::getenv("PATH");
  std::vector<Stage> stages(commands.size());
  for (std::size_t i = 0; i < commands.size(); ++i) {
    Command& command = commands[i];
    Stage& stage = stages[i];
    if (command.input) {
      stage.input = OwnedFd(::open(RedirectionPath(*command.input).c_str(), O_RDONLY | O_CLOEXEC));
      if (stage.input.get() < 0) {
        WriteLine(out_fd, "File not found");
        return std::nullopt;
      }
    }
    if (command.output) {
      int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (command.append ? O_APPEND : O_TRUNC);
      stage.output = OwnedFd(::open(RedirectionPath(*command.output).c_str(), flags, 0666));
      if (stage.output.get() < 0) {
        WriteLine(out_fd, "File creation error");
        return std::nullopt;
      }
    }
    if (command.words.empty()) continue;  // a lone redirection: the file is made, nothing runs
    stage.builtin = MatchBuiltin(command);
    if (stage.builtin) continue;
    auto program = FindCommand(command.words.front(), path_variable ? path_variable : kDefaultPath);
    if (!program) {
      WriteLine(out_fd, "Bad command or file name");
      return std::nullopt;
    }
    stage.program = std::move(*program);
    stage.arguments = std::move(command.words);
    for (std::string& argument : stage.arguments) stage.argv.push_back(argument.data());
    stage.argv.push_back(nullptr);
  }
  return stages;
}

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

int WaitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 1;
  }
  return ExitStatus(status);
}

// Starts every stage, joined by pipes, and waits for all; the status is the last stage's.
int RunPipeline(std::vector<Stage>& stages, int message_fd) {
  std::vector<int> pipe_fds;  // read and write end of each pipe, all close-on-exec
  std::vector<OwnedFd> pipe_owners;
  for (std::size_t i = 0; i + 1 < stages.size(); ++i) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
      WriteLine(message_fd, "Insufficient memory");
      return 1;
    }
    pipe_owners.emplace_back(ends[0]);
    pipe_owners.emplace_back(ends[1]);
    pipe_fds.push_back(ends[0]);
    pipe_fds.push_back(ends[1]);
  }

  InterruptsIgnored interrupts_ignored;
  std::vector<pid_t> children;
  for (std::size_t i = 0; i < stages.size(); ++i) {
    Stage& stage = stages[i];
    int in = stage.input.get() >= 0 ? stage.input.get()
             : i > 0                ? pipe_fds[2 * (i - 1)]
                                    : STDIN_FILENO;
    int out = stage.output.get() >= 0 ? stage.output.get()
              : i + 1 < stages.size() ? pipe_fds[2 * i + 1]
                                      : STDOUT_FILENO;
    pid_t pid = ::fork();
    if (pid < 0) {
      WriteLine(message_fd, "Insufficient memory");
      break;
    }
    if (pid == 0) {
      interrupts_ignored.Restore();
      if ((in != STDIN_FILENO && ::dup2(in, STDIN_FILENO) < 0) ||
          (out != STDOUT_FILENO && ::dup2(out, STDOUT_FILENO) < 0)) {
        ::_exit(1);
      }
      // The pipes of other stages must not stay open here, or their readers never see the end.
      for (int fd : pipe_fds) ::close(fd);
      if (stage.builtin) {
        // This process only runs the built-in; the interpreter is single-threaded, so it may.
        ::_exit(RunBuiltin(*stage.builtin, STDOUT_FILENO));
      }
      ::execve(stage.program.c_str(), stage.argv.data(), environ);
      WriteAll(message_fd, ExecFailureMessage(errno));
      ::_exit(1);
    }
    children.push_back(pid);
  }
  pipe_owners.clear();  // the children hold their ends; the readers see the end of input
  for (Stage& stage : stages) {
    stage.input.Reset();
    stage.output.Reset();
  }
  int status = 1;
  for (std::size_t i = 0; i < children.size(); ++i) {
    int child_status = WaitFor(children[i]);
    if (i + 1 == stages.size()) status = child_status;
  }
  return status;
}

}  // namespace

int RunLine(std::string_view line) {
  auto commands = SplitCommandLine(line);
  if (!commands) {
    WriteLine(STDOUT_FILENO, "Syntax error");
    return 1;
  }
  if (commands->empty()) return 0;
  auto stages = PrepareStages(*commands, STDOUT_FILENO);
  if (!stages) return 1;
  if (stages->size() == 1) {
    Stage& only = stages->front();
    if (only.argv.empty() && !only.builtin) return 0;  // a lone redirection
    if (only.builtin) {
      // Built in, it runs in this process: "cd" then changes our own directory.
      return RunBuiltin(*only.builtin, only.output.get() >= 0 ? only.output.get() : STDOUT_FILENO);
    }
  }
  // The interpreter's own messages go to where its output went before any redirection; a
  // child writes them through a copy that no program inherits.
  OwnedFd message_fd(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3));
  return RunPipeline(*stages, message_fd.get() >= 0 ? message_fd.get() : STDOUT_FILENO);
}

}  // namespace zolmar::shell
