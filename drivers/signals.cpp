/*
 * Five signals share one handler that notes the first ending signal and writes a byte to a
 * non-blocking pipe; a poll loop watches the pipe's read end, reads CaughtSignal after it wakes,
 * and empties the pipe with DrainSignalPipe.
 */
#include "drivers/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace zolmar::drivers {
namespace {

volatile sig_atomic_t caught_signal = 0;
int signal_pipe[2] = {-1, -1};

extern "C" void NoteSignal(int number) {
  int saved = errno;
  // SIGCHLD wakes the loop without being noted; errno is kept because the handler may interrupt
  // code that reads it.
  if (number != SIGCHLD && caught_signal == 0) caught_signal = number;
  char byte = 1;
  [[maybe_unused]] ssize_t ignored = ::write(signal_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

bool CatchSignals() {
  if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD})
    ::sigaction(number, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  return true;
}

int CaughtSignal() { return caught_signal; }

void ForgetEndingSignal() { caught_signal = 0; }

int SignalPipe() { return signal_pipe[0]; }

void DrainSignalPipe() {
  char drain[64];
  while (::read(signal_pipe[0], drain, sizeof drain) > 0) {
  }
}

}  // namespace zolmar::drivers
