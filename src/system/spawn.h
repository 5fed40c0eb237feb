// Starting a program in a child process, the one way every program here does it: the argument
// vector is built before the fork (the child must not allocate), every signal is held across
// the fork so that no handler of the parent ever runs in the child, the child sets the
// dispositions it must have and the parent's signal mask back before it runs the program, and a
// failure to start is reported back through a close-on-exec pipe as the caller's own.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zolmar {

// Where the child stands among process groups and sessions.
enum class ChildSession {
  kInherited,  // the caller's process group: a terminal's Ctrl-C reaches it too
  kOwnGroup,   // a process group of its own, so that one kill() reaches it and what it starts
  kOwnSessionWithTerminal,  // a session of its own whose controlling terminal is its input
};

struct SpawnRequest {
  std::string program;            // the file to run: a path, never looked up on PATH
  std::vector<std::string> argv;  // argv[0] first
  char** environment = nullptr;   // null: this process's environment
  std::string directory;          // the child's working directory; empty: the caller's
  ChildSession session = ChildSession::kInherited;
  // The child's descriptors: each {child fd, parent fd}, made with dup2 in this order; every
  // other descriptor the caller opened close-on-exec stays out of the child.
  std::vector<std::pair<int, int>> descriptors;
  // Signals whose disposition the child sets to the default, beyond those the parent catches
  // (an exec resets caught ones anyway; ignored ones stay ignored unless they are named here).
  std::vector<int> default_signals;
  // Called in the parent with the child's process ID before any signal held across the fork
  // is let through, so that a handler can know the child when the signal comes.
  std::function<void(pid_t)> started;
};

// What stopped a program from starting.
enum class SpawnStep { kNone, kPipe, kFork, kSetup, kExec };

struct Spawned {
  pid_t pid = -1;  // the running child, or -1
  SpawnStep failed_at = SpawnStep::kNone;
  int error = 0;  // errno of that step
  explicit operator bool() const { return pid > 0; }
};

// Starts the program. A child that could not run it (a directory it cannot enter, a program it
// cannot execute) has already been waited for when this returns.
Spawned Spawn(const SpawnRequest& request);

// Waits for the child to end, through interruptions; its wait status.
int WaitForChild(pid_t pid);

// A wait status as a shell reports it: the exit code, or 128 plus the signal that ended it.
int ExitStatusOf(int wait_status);

}  // namespace zolmar
