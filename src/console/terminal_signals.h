// The signals that end or stop the program while it has the terminal, and what their handlers
// need to put the terminal back: its mode as found and the bytes that undo what the program set.
// The only global mutable state of the program, since a signal handler must reach it.
//
// Every way out puts the terminal back the same way: the bytes that undo the program's settings,
// then the mode as found, set at once. The end writes those bytes however slowly the terminal
// takes them; a signal never waits for a terminal that takes no output (a stalled connection)
// longer than a bounded time, and sets the mode even while the end still waits.
#pragma once

#include <termios.h>

#include <chrono>
#include <string_view>

namespace zolmar {

// How long a signal's way out waits at most for the terminal to take the bytes that put it back.
inline constexpr std::chrono::milliseconds kRestoreWriteTimeout{1000};

// From here on the handlers put this terminal back: SIGTERM, SIGHUP, SIGQUIT, SIGINT and every
// other signal whose default ends the program (faults on a stack of their own), an uncaught
// exception, and exit(). SIGTSTP gives the terminal back and stops; after it, and on SIGCONT
// and SIGWINCH, a byte in the self-pipe wake_fd ('C' to continue, 'W' for a resize) asks for
// work outside the handler. A signal ignored at the start stays ignored.
void InstallTerminalSignals(int fd, const termios& mode, int wake_fd);

// The bytes that put the terminal back (at most a few hundred); a handler that runs meanwhile
// sends the former ones or these, whole.
void SetRestoreBytes(std::string_view bytes);

// A command has the terminal: a stop from outside leaves it as the command set it.
void SetHandedOver(bool handed_over);

// Puts the terminal back, once: the bytes, then its mode as found, with what it has not yet
// delivered from the keyboard dropped. Async-signal-safe; waits as long as the terminal takes
// to take the bytes (a signal meanwhile ends the program with the mode put back).
void RestoreTerminal();

// The handlers as they were before InstallTerminalSignals; nothing is put back any more.
void UninstallTerminalSignals();

}  // namespace zolmar
