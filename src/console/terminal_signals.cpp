#include "console/terminal_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <tuple>

#include "system/running_command.h"

namespace zolmar {
namespace {

// Room for everything the end sends: the modes, the colours, a cursor shape, the run's settings.
constexpr std::size_t kRestoreCapacity = 512;

// The signals that end the program: each puts the terminal back, then takes its default course.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT};
// Other signals whose default course ends the program: the terminal is put back, then the
// program ends by the same signal as it would have without the guard.
constexpr int kOtherEndingSignals[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                                       SIGXCPU, SIGXFSZ, SIGPWR,  SIGSYS,    SIGABRT};
// Faults of the program itself: the handler runs on a stack of its own, so that even an overflow
// of the program's stack gets the terminal back.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// What the program has done with the terminal.
enum : std::sig_atomic_t {
  kFree,       // nothing, or it has put it back
  kTaken,      // changed it
  kRestoring,  // is putting it back outside a handler, where the writing may wait
};

struct SavedTerminal {
  int fd = -1;
  termios mode{};
  // Two copies of the bytes that put the terminal back, made before any handler may need them:
  // one is changed while the handlers read the other, then restore_index switches to it.
  char restore[2][kRestoreCapacity] = {};
  std::size_t restore_length[2] = {};
  volatile std::sig_atomic_t restore_index = 0;
  volatile std::sig_atomic_t state = 0;        // kFree, kTaken, kRestoring
  volatile std::sig_atomic_t handed_over = 0;  // a command has the terminal
  int wake_fd = -1;                            // write end of the self-pipe
  std::terminate_handler previous_terminate = nullptr;
  struct sigaction previous_actions[NSIG];
  bool handler_installed[NSIG] = {};
};

SavedTerminal g_saved;

long MillisecondsNow() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

// Writes the bytes that put the terminal back without blocking: what the terminal takes within
// the timeout, or (unbounded) all of them however long the terminal takes. Only
// async-signal-safe calls.
void WriteRestoreBytes(bool bounded) {
  int index = g_saved.restore_index;
  const char* bytes = g_saved.restore[index];
  std::size_t left = g_saved.restore_length[index];
  int flags = ::fcntl(g_saved.fd, F_GETFL);
  if (flags >= 0) ::fcntl(g_saved.fd, F_SETFL, flags | O_NONBLOCK);
  long deadline = MillisecondsNow() + static_cast<long>(kRestoreWriteTimeout.count());
  while (left > 0) {
    ssize_t written = ::write(g_saved.fd, bytes, left);
    if (written > 0) {
      bytes += written;
      left -= static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno != EINTR && errno != EAGAIN) break;  // the terminal is gone
    long wait = bounded ? deadline - MillisecondsNow() : -1;
    if (bounded && wait <= 0) break;
    pollfd ready{g_saved.fd, POLLOUT, 0};
    ::poll(&ready, 1, static_cast<int>(wait));
  }
  if (flags >= 0) ::fcntl(g_saved.fd, F_SETFL, flags);
}

// The mode as found, at once (a drain could wait forever), and what the keyboard sent that was
// not read dropped, so that no key or answer reaches the shell.
void RestoreMode() {
  ::tcsetattr(g_saved.fd, TCSANOW, &g_saved.mode);
  ::tcflush(g_saved.fd, TCIFLUSH);
}

// Puts the terminal back from a handler, within a bounded time. When the end was putting it back
// already and waits for a terminal that takes no output, at least its mode is set.
void RestoreFromHandler() {
  if (g_saved.state == kRestoring) {
    RestoreMode();
    return;
  }
  if (g_saved.state != kTaken) return;
  g_saved.state = kRestoring;
  WriteRestoreBytes(true);
  RestoreMode();
  g_saved.state = kFree;
}

extern "C" void RestoreAndReraise(int signal_number) {
  // A command that runs gets the signal too and ends first: it leaves no orphans, and what it
  // writes last comes before the terminal is put back.
  if (signal_number == SIGTERM || signal_number == SIGHUP) EndRunningCommand(signal_number);
  // Installed with SA_RESETHAND and SA_NODEFER: the raise takes the default course at once.
  RestoreFromHandler();
  std::raise(signal_number);
}

extern "C" void RestoreAndDie(int signal_number, siginfo_t* info, void*) {
  RestoreFromHandler();
  // What the program did with the signal before the guard: the default course, or a sanitizer's
  // report. Installed with SA_NODEFER, so a raise takes that course at once.
  ::sigaction(signal_number, &g_saved.previous_actions[signal_number], nullptr);
  g_saved.handler_installed[signal_number] = false;
  bool own_fault = info && info->si_code > 0 &&
                   std::find(std::begin(kFaultSignals), std::end(kFaultSignals), signal_number) !=
                       std::end(kFaultSignals);
  // A fault of the program happens again on return, in its own context; a signal sent from
  // outside, or raised, is raised again.
  if (!own_fault) std::raise(signal_number);
}

extern "C" void RestoreAndStop(int) {
  // A stop asked from outside (Ctrl-Z itself is a key): the shell gets a usable terminal. While
  // a command runs, the terminal is the command's.
  int saved_errno = errno;
  if (g_saved.state == kTaken && !g_saved.handed_over) {
    WriteRestoreBytes(true);
    RestoreMode();
  }
  // The default action stops the program, unless no job control can continue it (an orphaned
  // process group), where the kernel drops the stop.
  struct sigaction ours {};
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  ::sigaction(SIGTSTP, &stop, &ours);
  sigset_t tstp;
  sigset_t previous_mask;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &tstp, &previous_mask);
  std::raise(SIGTSTP);
  ::sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
  ::sigaction(SIGTSTP, &ours, nullptr);
  // Running again: raw mode and a repaint, whether or not a SIGCONT asks for them too.
  char byte = 'C';
  std::ignore = ::write(g_saved.wake_fd, &byte, 1);
  errno = saved_errno;
}

extern "C" void WakeOnSignal(int signal_number) {
  int saved_errno = errno;
  char byte = signal_number == SIGCONT ? 'C' : 'W';
  std::ignore = ::write(g_saved.wake_fd, &byte, 1);
  errno = saved_errno;
}

extern "C" void RestoreAtExit() { RestoreTerminal(); }

void RestoreAndTerminate() {
  RestoreTerminal();
  if (g_saved.previous_terminate) g_saved.previous_terminate();
  std::abort();
}

// Installs the handler (sa_handler, or sa_sigaction with SA_SIGINFO in flags) unless the signal
// was ignored at the start (nohup, a background job).
void Install(int signal_number, void (*handler)(int), void (*action)(int, siginfo_t*, void*),
             int flags) {
  struct sigaction previous {};
  ::sigaction(signal_number, nullptr, &previous);
  if (previous.sa_handler == SIG_IGN) return;
  struct sigaction ours {};
  if (action) {
    ours.sa_sigaction = action;
    flags |= SA_SIGINFO;
  } else {
    ours.sa_handler = handler;
  }
  ours.sa_flags = flags;
  sigemptyset(&ours.sa_mask);
  ::sigaction(signal_number, &ours, &g_saved.previous_actions[signal_number]);
  g_saved.handler_installed[signal_number] = true;
}

// A stack for the fault handler, unless one is set already (a sanitizer sets its own).
void ProvideSignalStack() {
  static char stack[64 * 1024];
  stack_t current{};
  if (::sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;
  stack_t ours{};
  ours.ss_sp = stack;
  ours.ss_size = sizeof stack;
  ::sigaltstack(&ours, nullptr);
}

}  // namespace

void InstallTerminalSignals(int fd, const termios& mode, int wake_fd) {
  g_saved.fd = fd;
  g_saved.mode = mode;
  g_saved.wake_fd = wake_fd;
  g_saved.handed_over = 0;
  g_saved.state = kTaken;
  for (int signal_number : kEndingSignals) {
    Install(signal_number, RestoreAndReraise, nullptr, SA_RESETHAND | SA_NODEFER);
  }
  for (int signal_number : kOtherEndingSignals) {
    Install(signal_number, nullptr, RestoreAndDie, SA_NODEFER);
  }
  ProvideSignalStack();
  for (int signal_number : kFaultSignals) {
    Install(signal_number, nullptr, RestoreAndDie, SA_NODEFER | SA_ONSTACK);
  }
  if (wake_fd >= 0) {
    Install(SIGTSTP, RestoreAndStop, nullptr, SA_RESTART);
    Install(SIGCONT, WakeOnSignal, nullptr, SA_RESTART);
    Install(SIGWINCH, WakeOnSignal, nullptr, SA_RESTART);
  }
  g_saved.previous_terminate = std::set_terminate(RestoreAndTerminate);
  // Also for a path that calls exit() and so skips the guard's destructor.
  static bool exit_hook = std::atexit(RestoreAtExit) == 0;
  (void)exit_hook;
}

void SetRestoreBytes(std::string_view bytes) {
  int next = 1 - g_saved.restore_index;
  std::size_t length = std::min(bytes.size(), kRestoreCapacity);
  std::memcpy(g_saved.restore[next], bytes.data(), length);
  g_saved.restore_length[next] = length;
  // A signal handler that reads the new copy finds it whole.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_saved.restore_index = next;
}

void SetHandedOver(bool handed_over) { g_saved.handed_over = handed_over ? 1 : 0; }

void RestoreTerminal() {
  if (g_saved.state != kTaken) return;
  g_saved.state = kRestoring;
  WriteRestoreBytes(false);
  RestoreMode();
  g_saved.state = kFree;
}

void UninstallTerminalSignals() {
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (!g_saved.handler_installed[signal_number]) continue;
    ::sigaction(signal_number, &g_saved.previous_actions[signal_number], nullptr);
    g_saved.handler_installed[signal_number] = false;
  }
  std::set_terminate(g_saved.previous_terminate);
  g_saved.state = kFree;
  g_saved.fd = -1;
  g_saved.wake_fd = -1;
}

}  // namespace zolmar
