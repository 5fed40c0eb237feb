// What one run works with: the console, the keyboard, the file system, the command runner and the
// parameters.
#pragma once

#include <source_location>
#include <string_view>

#include "console/keyboard.h"
#include "console/screen.h"
#include "menu/parameter_file.h"
#include "system/command_runner.h"
#include "system/file_system.h"
#include "system/text.h"

namespace zolmar {

struct Session {
  Screen& screen;
  Keyboard& keyboard;
  FileSystem& file_system;
  CommandRunner& runner;
  ParameterFile parameters;

  // Runs a command line through the interpreter and waits for it (see RunCommandLine).
  void RunCommand(std::string_view line,
                  std::source_location where = std::source_location::current());
  // Writes the prompt and reads one edited line.
  Text Prompt(std::string_view prompt);
  void ThreeBeeps();
};

// A line over 124 bytes fails with "Illegal function call" before anything happens. Otherwise
// the terminal is handed to the command, and taken back afterwards with the screen the command
// left; a cursor left on row 25 scrolls rows 1-24.
void RunCommandLine(Screen& screen, CommandRunner& runner, std::string_view line,
                    std::source_location where = std::source_location::current());

}  // namespace zolmar
