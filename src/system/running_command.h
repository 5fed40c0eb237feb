// The command that runs now, for a signal handler that must end it before the program ends: an
// ending signal passed on to the command and to every process it started, and a short wait for
// them, so that no process of the run is left behind.
#pragma once

#include <sys/types.h>

#include <chrono>

namespace zolmar {

// How long the program waits for a command to end after passing it an ending signal.
inline constexpr std::chrono::milliseconds kCommandEndWait{1000};

// Makes this program the one that collects the processes a command leaves without their parent
// (a child subreaper), so that they can still be reached and waited for.
void CollectOrphanedDescendants();

// The command's process while it runs; 0 when none runs.
void SetRunningCommand(pid_t pid);

// Passes the signal to the running command and to every process it started, and waits up to
// `wait` for them all to end. Does nothing when no command runs. Async-signal-safe.
void EndRunningCommand(int signal_number, std::chrono::milliseconds wait = kCommandEndWait);

}  // namespace zolmar
