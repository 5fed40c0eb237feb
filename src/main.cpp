// zolmar: the transfer menu. Wires the real terminal, keyboard, file system and command runner
// to the menus; its arguments are ignored.
#include <signal.h>
#include <unistd.h>

#include <new>

#include "console/terminal.h"
#include "console/terminal_input.h"
#include "console/terminal_keyboard.h"
#include "console/terminal_screen.h"
#include "menu/program.h"
#include "system/interpreter_runner.h"
#include "system/posix_file_system.h"

int main() {
  // A standard output that nobody reads any more (a closed pipe) must not end the run without
  // the terminal being put back: writes there fail quietly instead.
  ::signal(SIGPIPE, SIG_IGN);
  try {
    // What the terminal takes is read once, for the guard and the screen. The guard comes first
    // after the reader of the terminal it lends its terminal to, so that the terminal is put back
    // on every way out; the keyboard and the guard's questions share that one reader.
    zolmar::TerminalProfile profile = zolmar::TerminalProfileFromEnvironment();
    zolmar::TerminalInput input(profile.joined_escape);
    zolmar::TerminalGuard guard(profile, input);
    zolmar::TerminalScreen screen(guard, profile);
    zolmar::TerminalKeyboard keyboard(input, guard.wake_fd());
    zolmar::PosixFileSystem file_system;
    zolmar::InterpreterRunner runner;
    zolmar::StandardStreams streams = zolmar::StandardStreams::Detect();
    // Output that is a terminal other than the one drawn on (or with none to draw on) takes the
    // report as plain bytes.
    streams.output_is_terminal = streams.output_is_terminal && guard.has_terminal();
    return zolmar::RunTransferMenu(screen, keyboard, file_system, runner, streams);
  } catch (const std::bad_alloc&) {
    // A start failure: its message alone, no place and no key prompt.
    static constexpr char kMessage[] = "\r\nOut of memory\r\n";
    [[maybe_unused]] auto written = ::write(1, kMessage, sizeof kMessage - 1);
    return zolmar::kOutOfMemory;
  }
}
