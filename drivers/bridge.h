// A protocol program (sz, rz, kermit) talking to the line through two pipes or a pseudo terminal,
// moved by a poll loop: the program never sits on the line itself, so its end cannot cut off the
// last bytes it wrote, and its messages never go into the line.
#pragma once

#include <signal.h>

#include <cstddef>
#include <string>
#include <vector>

namespace zolmar::drivers {

// SIGINT, SIGTERM, SIGHUP and SIGQUIT are caught from here on: the one that came is kept, and a
// running transfer is cancelled (its program gets SIGTERM and tells the far end). SIGPIPE is
// ignored. Call once, before the line is locked.
void CatchSignals();

// The signal caught since CatchSignals, or 0.
int CaughtSignal();

struct BridgeResult {
  int status = 0;             // the program's exit status, or 128 + its signal
  int cancelled_by = 0;       // the signal that cancelled the transfer, or 0
  bool line_hung_up = false;  // the line went away and the program was ended
  std::size_t bytes_out = 0;  // written to the line
  std::size_t bytes_in = 0;   // read from the line
  double seconds = 0;
};

// Runs argv (found on PATH) in directory with its standard input and output joined to line_fd,
// its standard error on error_fd, in a process group of its own, and waits until it has ended
// and all it wrote has gone to the line. own_terminal: the program gets a pseudo terminal of
// its own as its input, output and controlling terminal (for a program that needs one), in a
// session of its own; else two pipes.
BridgeResult RunBridged(const std::vector<std::string>& argv, const std::string& directory,
                        int line_fd, int error_fd, bool own_terminal);

// Whether a program of that name is on PATH.
bool OnPath(const std::string& program);

}  // namespace zolmar::drivers
