#include "console/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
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
#include <utility>

#include "console/key_decoder.h"
#include "console/sequences.h"
#include "console/terminal_options.h"
#include "system/running_command.h"
#include "system/write_all.h"

namespace zolmar {
namespace {

// Default colours, autowrap on, then the cursor shape as found (see CursorShapeAsFound), the
// numeric keypad, the cursor shown.
constexpr char kRestoreStart[] = "\x1b[0m\x1b[?7h";
constexpr char kRestoreEnd[] = "\x1b>\x1b[?25h";
constexpr char kHideCursor[] = "\x1b[?25l";
// Keypad Enter sends ESC O M, told apart from Ctrl+J (tmux sends 0Ah for it otherwise).
constexpr char kApplicationKeypad[] = "\x1b=";
constexpr char kNumericKeypad[] = "\x1b>";
// Which cursor shape the terminal has (DECRQSS for DECSCUSR), then its device attributes, which
// every terminal answers after the answers to what was asked before.
constexpr char kAskCursorShape[] = "\x1bP$q q\x1b\\\x1b[c";
// How long the end waits for answers that have not come (they come within milliseconds).
constexpr std::chrono::milliseconds kAnswerTimeout{150};

// What a command may leave set that changes how the program's output or the user's keys are read,
// put back without moving the cursor (its position is asked for afterwards): the normal screen
// rather than the alternate one; scrolling over the whole terminal (DECSC and DECRC keep the
// cursor where it is); the ASCII set as G0, shifted in; replace mode; normal cursor keys, no mouse
// reports, no bracketed paste; the numeric keypad. Every terminal here ignores the modes it lacks.
constexpr char kModesReset[] =
    "\x1b[?1047l"
    "\x1b"
    "7\x1b[r\x1b"
    "8"
    "\x0f\x1b(B"
    "\x1b[4l"
    // One mode a sequence: some terminals take only the first of a list.
    "\x1b[?1l\x1b[?9l\x1b[?1000l\x1b[?1001l\x1b[?1002l\x1b[?1003l"
    "\x1b[?1005l\x1b[?1006l\x1b[?1015l\x1b[?1016l\x1b[?2004l"
    "\x1b>";
// Origin mode off: this moves the cursor to the top left, so it is sent once the cursor's place is
// known or about to be set.
constexpr char kOriginModeReset[] = "\x1b[?6l";
// For the run, the terminal is asked for ESC-prefixed Alt keys (metaSendsEscape, its former
// setting saved with XTSAVE) and shows the cursor in the PC's light grey, visible on a terminal
// whose own colours are black on white. The Linux console would print these sequences' tails.
constexpr char kRunSettings[] = "\x1b[?1036s\x1b[?1036h\x1b]12;rgb:aa/aa/aa\x1b\\";
// At the end: metaSendsEscape as saved (XTRESTORE), the terminal's own cursor colour.
constexpr char kRunSettingsRestore[] = "\x1b[?1036r\x1b]112\x1b\\";

// Room for everything the end sends: the modes, the colours, a cursor shape, the run's settings.
constexpr std::size_t kRestoreCapacity =
    sizeof kModesReset + sizeof kRestoreStart + 8 + sizeof kRestoreEnd + sizeof kRunSettingsRestore;

// The signals that end the program: each puts the terminal back, then takes its default course.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT};
// Other signals whose default course ends the program: the terminal is put back, then the
// program ends by the same signal as it would have without the guard.
constexpr int kOtherEndingSignals[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                                       SIGXCPU, SIGXFSZ, SIGPWR,  SIGSYS,    SIGABRT};
// Faults of the program itself: the handler runs on a stack of its own, so that even an overflow
// of the program's stack gets the terminal back.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// What the signal handlers and the terminate handler need to put the terminal back. The only
// global mutable state of the program, since a signal handler must reach it.
struct SavedTerminal {
  int fd = -1;
  termios mode{};
  // Two copies of the bytes that put the terminal back, made before any handler may need them:
  // one is changed while the handlers read the other, then restore_index switches to it.
  char restore[2][kRestoreCapacity] = {};
  std::size_t restore_length[2] = {};
  volatile std::sig_atomic_t restore_index = 0;
  volatile std::sig_atomic_t taken = 0;        // the program has changed the terminal
  volatile std::sig_atomic_t handed_over = 0;  // a command has the terminal
  int wake_fd = -1;                            // write end of the self-pipe
  std::terminate_handler previous_terminate = nullptr;
  struct sigaction previous_actions[NSIG];
  bool handler_installed[NSIG] = {};
};

SavedTerminal g_saved;

// Only async-signal-safe calls: write, tcsetattr.
void RestoreTerminal() {
  if (!g_saved.taken) return;
  g_saved.taken = 0;
  // Too late to do anything about a failing write.
  int index = g_saved.restore_index;
  std::ignore = ::write(g_saved.fd, g_saved.restore[index], g_saved.restore_length[index]);
  ::tcsetattr(g_saved.fd, TCSAFLUSH, &g_saved.mode);
}

extern "C" void RestoreAndReraise(int signal_number) {
  // A command that runs gets the signal too and ends first: it leaves no orphans, and what it
  // writes last comes before the terminal is put back.
  if (signal_number == SIGTERM || signal_number == SIGHUP) EndRunningCommand(signal_number);
  // Installed with SA_RESETHAND and SA_NODEFER: the raise takes the default course at once.
  RestoreTerminal();
  std::raise(signal_number);
}

extern "C" void RestoreAndDie(int signal_number, siginfo_t* info, void*) {
  RestoreTerminal();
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
  if (g_saved.taken && !g_saved.handed_over) {
    int index = g_saved.restore_index;
    std::ignore = ::write(g_saved.fd, g_saved.restore[index], g_saved.restore_length[index]);
    ::tcsetattr(g_saved.fd, TCSADRAIN, &g_saved.mode);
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

void Install(int signal_number, void (*handler)(int), int flags) {
  struct sigaction previous {};
  ::sigaction(signal_number, nullptr, &previous);
  // A signal ignored when the program started (nohup, a background job) stays ignored.
  if (previous.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal_number, &action, &g_saved.previous_actions[signal_number]);
  g_saved.handler_installed[signal_number] = true;
}

void InstallEnding(int signal_number, int flags) {
  struct sigaction previous {};
  ::sigaction(signal_number, nullptr, &previous);
  if (previous.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_sigaction = RestoreAndDie;
  action.sa_flags = SA_SIGINFO | SA_NODEFER | flags;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal_number, &action, &g_saved.previous_actions[signal_number]);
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

void UninstallAll() {
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (!g_saved.handler_installed[signal_number]) continue;
    ::sigaction(signal_number, &g_saved.previous_actions[signal_number], nullptr);
    g_saved.handler_installed[signal_number] = false;
  }
}

}  // namespace

TerminalGuard::TerminalGuard(const TerminalOptions& options) : input_(0x7F, options.joined_escape) {
  int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return;
  termios mode{};
  if (::tcgetattr(fd, &mode) != 0) {
    ::close(fd);
    return;
  }
  int wake[2];
  if (::pipe2(wake, O_NONBLOCK | O_CLOEXEC) == 0) {
    wake_read_fd_ = wake[0];
    wake_write_fd_ = wake[1];
  }
  fd_ = fd;
  // The terminal's erase character as found (usually 7Fh) is Backspace.
  if (mode.c_cc[VERASE] != _POSIX_VDISABLE) {
    input_ = KeyDecoder(mode.c_cc[VERASE], options.joined_escape);
  }

  g_saved.fd = fd;
  g_saved.mode = mode;
  // The Linux console knows no cursor shapes (DECSCUSR), nor the question for them, nor xterm's
  // settings for the run, and would show the sequences' tails.
  cursor_shapes_ = options.cursor_shapes;
  run_settings_ = options.run_settings;
  UpdateRestoreSequence();
  g_saved.wake_fd = wake_write_fd_;
  g_saved.handed_over = 0;
  g_saved.taken = 1;

  for (int signal_number : kEndingSignals) {
    Install(signal_number, RestoreAndReraise, SA_RESETHAND | SA_NODEFER);
  }
  for (int signal_number : kOtherEndingSignals) InstallEnding(signal_number, 0);
  ProvideSignalStack();
  for (int signal_number : kFaultSignals) InstallEnding(signal_number, SA_ONSTACK);
  if (wake_write_fd_ >= 0) {
    Install(SIGTSTP, RestoreAndStop, SA_RESTART);
    Install(SIGCONT, WakeOnSignal, SA_RESTART);
    Install(SIGWINCH, WakeOnSignal, SA_RESTART);
  }
  g_saved.previous_terminate = std::set_terminate(RestoreAndTerminate);
  // Also for a path that calls exit() and so skips this guard's destructor.
  static bool exit_hook = std::atexit(RestoreAtExit) == 0;
  (void)exit_hook;

  EnterRawMode();
  // The answer comes as input and is taken by the keyboard: the first screen does not wait.
  Write(std::string(kHideCursor) + kApplicationKeypad + (run_settings_ ? kRunSettings : "") +
        (cursor_shapes_ ? kAskCursorShape : ""));
  answers_pending_ = cursor_shapes_;
}

TerminalGuard::~TerminalGuard() {
  if (fd_ < 0) return;
  AwaitAnswers();
  RestoreTerminal();
  UninstallAll();
  std::set_terminate(g_saved.previous_terminate);
  g_saved.fd = -1;
  g_saved.wake_fd = -1;
  for (int fd : {wake_read_fd_, wake_write_fd_, fd_}) {
    if (fd >= 0) ::close(fd);
  }
}

void TerminalGuard::EnterRawMode() const {
  termios raw = g_saved.mode;
  // Bytes arrive as typed: no CR-to-LF (Enter is 13 as on the PC), no XON/XOFF flow control,
  // no eighth bit stripped, no signal from a break.
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | IXON);
  // No line editing, no echo, Ctrl-C and Ctrl-Z are keys, no Ctrl-V literal-next.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  // A read returns at once with what is there.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  // TCSANOW: keys typed before the program started stay to be read.
  ::tcsetattr(fd_, TCSANOW, &raw);
}

TerminalSize TerminalGuard::Size() const {
  TerminalSize size;
  winsize window{};
  if (fd_ >= 0 && ::ioctl(fd_, TIOCGWINSZ, &window) == 0 && window.ws_row > 0 &&
      window.ws_col > 0) {
    size.rows = window.ws_row;
    size.columns = window.ws_col;
  }
  return size;
}

void TerminalGuard::Write(std::string_view bytes) const {
  // A terminal that is gone has nothing to draw on.
  if (fd_ >= 0) WriteAll(fd_, bytes);
}

void TerminalGuard::HandOver(TerminalPosition cursor, std::string_view colours) {
  if (fd_ < 0 || handed_over_) return;
  std::string handover = std::string(colours) + CursorPositionSequence(cursor);
  // The command finds the cursor as the terminal had it.
  // First the answers to the start's questions: one that came after the command started would
  // be typed into it.
  AwaitAnswers();
  handover += CursorShapeAsFound();
  handover += kNumericKeypad;
  handover += "\x1b[?25h";
  Write(handover);
  // TCSADRAIN: keys typed ahead stay for the command.
  ::tcsetattr(fd_, TCSADRAIN, &g_saved.mode);
  handed_over_ = true;
  g_saved.handed_over = 1;
}

std::optional<TerminalPosition> TerminalGuard::TakeBack() {
  if (fd_ < 0 || !handed_over_) return std::nullopt;
  EnterRawMode();
  Write(std::string(kModesReset) + kHideCursor + kApplicationKeypad);
  handed_over_ = false;
  g_saved.handed_over = 0;
  std::optional<TerminalPosition> cursor = QueryCursor();
  std::string origin = kOriginModeReset;
  if (cursor) origin += CursorPositionSequence(*cursor);
  Write(origin);
  return cursor;
}

std::optional<TerminalPosition> TerminalGuard::QueryCursor(std::chrono::milliseconds timeout) {
  if (fd_ < 0 || handed_over_) return std::nullopt;
  cursor_report_.reset();
  input_.AwaitCursorReport();
  Write("\x1b[6n");
  ReadInputUntil([this] { return cursor_report_.has_value(); }, timeout);
  return std::exchange(cursor_report_, std::nullopt);
}

void TerminalGuard::Feed(std::string_view bytes) {
  if (bytes.empty()) return;
  input_.Feed(bytes);
  last_input_ = std::chrono::steady_clock::now();
  TerminalReplies replies = input_.TakeReplies();
  if (replies.cursor_shape) NoteCursorShapeFound(*replies.cursor_shape);
  // Every terminal answers its device attributes after what was asked before them.
  if (replies.device_attributes) answers_pending_ = false;
  if (replies.cursor_position) cursor_report_ = replies.cursor_position;
}

void TerminalGuard::ReadInputUntil(const std::function<bool()>& done,
                                   std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd ready{fd_, POLLIN, 0};
    int events = ::poll(&ready, 1, static_cast<int>(left.count()) + 1);
    if (events < 0 && errno != EINTR) break;
    if (events <= 0) continue;
    char buffer[256];
    ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got < 0 && errno != EINTR && errno != EAGAIN) break;
    // Readable yet nothing to read: the terminal has hung up.
    if (got == 0) break;
    if (got > 0) Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
  }
}

void TerminalGuard::NoteCursorShapeFound(int shape) {
  if (!cursor_shapes_ || shape < 0 || shape > 99 || found_cursor_shape_ == shape) return;
  found_cursor_shape_ = shape;
  UpdateRestoreSequence();
}

void TerminalGuard::NoteCursorShapeChanged() {
  if (cursor_shape_changed_) return;
  cursor_shape_changed_ = true;
  UpdateRestoreSequence();
}

std::string TerminalGuard::CursorShapeAsFound() const {
  if (!cursor_shapes_) return "";
  if (found_cursor_shape_) return "\x1b[" + std::to_string(*found_cursor_shape_) + " q";
  // Not known: the terminal's default shape, once the line editor has set another.
  return cursor_shape_changed_ ? "\x1b[0 q" : "";
}

void TerminalGuard::UpdateRestoreSequence() {
  std::string restore = std::string(kModesReset) + kRestoreStart + CursorShapeAsFound() +
                        kRestoreEnd + (run_settings_ ? kRunSettingsRestore : "");
  int next = 1 - g_saved.restore_index;
  std::size_t length = std::min(restore.size(), kRestoreCapacity);
  std::memcpy(g_saved.restore[next], restore.data(), length);
  g_saved.restore_length[next] = length;
  // A signal handler that reads the new copy finds it whole.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_saved.restore_index = next;
}

void TerminalGuard::AwaitAnswers() {
  if (!answers_pending_ || handed_over_) return;
  ReadInputUntil([this] { return !answers_pending_; }, kAnswerTimeout);
  answers_pending_ = false;
}

bool TerminalGuard::ServiceSignals() {
  if (wake_read_fd_ < 0 || handed_over_) return false;
  bool resumed = false;
  bool resized = false;
  char buffer[64];
  for (;;) {
    ssize_t got = ::read(wake_read_fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] == 'C') resumed = true;
      if (buffer[i] == 'W') resized = true;
    }
  }
  if (resumed) {
    // Whoever had the terminal meanwhile may have set any mode; the repaint places the cursor.
    // The stop put back the run's settings too.
    EnterRawMode();
    std::string modes = std::string(kModesReset) + kOriginModeReset;
    if (run_settings_) modes += kRunSettings;
    Write(modes + kHideCursor + kApplicationKeypad);
  }
  return resumed || resized;
}

}  // namespace zolmar
