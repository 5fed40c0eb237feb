// The signals a driver takes care of while it holds a line: SIGINT, SIGTERM, SIGHUP and SIGQUIT
// cancel the transfer (the protocol program is told first, so that it tells the far end), and
// SIGCHLD says that the protocol program has ended. The handlers only note the signal and write
// a byte to a pipe that the driver's poll loop watches; SIGPIPE is ignored.
#pragma once

namespace zolmar::drivers {

// Installs the handlers; false when the pipe cannot be made (errno says why). Call once,
// before the line is locked.
bool CatchSignals();

// The first ending signal caught since CatchSignals (or since ForgetEndingSignal), or 0.
int CaughtSignal();

// Forgets the caught signal once the transfer it cancelled has been dealt with, so that a wait
// for the user can still be ended by the next one.
void ForgetEndingSignal();

// The read end of the pipe the handlers write to: readable after any of the signals.
int SignalPipe();

// Empties the pipe after a poll said it was readable.
void DrainSignalPipe();

}  // namespace zolmar::drivers
