#include "system/running_command.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace zolmar {
namespace {

volatile std::sig_atomic_t g_running_command = 0;

// Enough for any command line's processes; a larger tree is signalled as far as it fits.
constexpr int kMaxProcesses = 256;

// Only async-signal-safe calls from here on: open, read, close, kill, waitpid, nanosleep,
// clock_gettime.

// Appends the decimal number to the buffer; returns the new end.
char* AppendNumber(char* at, long number) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0);
  while (count > 0) *at++ = digits[--count];
  return at;
}

// The children of the process (of its main thread), as the kernel lists them in
// /proc/PID/task/PID/children. Returns how many were stored, or -1 when the list cannot be read.
int ReadChildren(pid_t pid, pid_t* children, int room) {
  char path[64] = "/proc/";
  char* at = AppendNumber(path + 6, pid);
  constexpr char kTask[] = "/task/";
  for (const char* c = kTask; *c; ++c) *at++ = *c;
  at = AppendNumber(at, pid);
  constexpr char kChildren[] = "/children";
  for (const char* c = kChildren; *c; ++c) *at++ = *c;
  *at = '\0';
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  int count = 0;
  long number = -1;
  char buffer[512];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      char c = buffer[i];
      if (c >= '0' && c <= '9') {
        number = (number < 0 ? 0 : number * 10) + (c - '0');
      } else if (number >= 0) {
        if (count < room) children[count++] = static_cast<pid_t>(number);
        number = -1;
      }
    }
  }
  if (number >= 0 && count < room) children[count++] = static_cast<pid_t>(number);
  ::close(fd);
  return count;
}

bool Contains(const pid_t* pids, int count, pid_t pid) {
  for (int i = 0; i < count; ++i) {
    if (pids[i] == pid) return true;
  }
  return false;
}

// Signals every descendant of this program that has not had the signal yet, parents first.
// Returns false when the kernel does not list children.
bool SignalDescendants(int signal_number, pid_t* signalled, int& signalled_count) {
  pid_t pending[kMaxProcesses];
  int pending_count = ReadChildren(::getpid(), pending, kMaxProcesses);
  if (pending_count < 0) return false;
  while (pending_count > 0) {
    pid_t pid = pending[--pending_count];
    if (!Contains(signalled, signalled_count, pid) && signalled_count < kMaxProcesses) {
      ::kill(pid, signal_number);
      signalled[signalled_count++] = pid;
    }
    int found = ReadChildren(pid, pending + pending_count, kMaxProcesses - pending_count);
    if (found > 0) pending_count += found;
  }
  return true;
}

long MillisecondsNow() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

void CollectOrphanedDescendants() { ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }

void SetRunningCommand(pid_t pid) { g_running_command = pid; }

void EndRunningCommand(int signal_number, std::chrono::milliseconds wait) {
  pid_t command = g_running_command;
  if (command <= 0) return;
  int saved_errno = errno;
  pid_t signalled[kMaxProcesses];
  int signalled_count = 0;
  long deadline = MillisecondsNow() + static_cast<long>(wait.count());
  // Each round reaches processes started meanwhile and those whose parent ended (they are this
  // program's children now), and collects the ones that have ended.
  for (;;) {
    if (!SignalDescendants(signal_number, signalled, signalled_count) &&
        !Contains(signalled, signalled_count, command)) {
      ::kill(command, signal_number);
      signalled[signalled_count++] = command;
    }
    pid_t ended;
    do {
      ended = ::waitpid(-1, nullptr, WNOHANG);
    } while (ended > 0 || (ended < 0 && errno == EINTR));
    if (ended < 0 && errno == ECHILD) break;  // every process of the run has ended
    if (MillisecondsNow() >= deadline) break;
    timespec pause{0, 10 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
  g_running_command = 0;
  errno = saved_errno;
}

}  // namespace zolmar
