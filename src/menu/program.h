// One run of the program from its start to its end, with the failure report and the key prompt.
#pragma once

#include <functional>
#include <string_view>

#include "console/keyboard.h"
#include "console/screen.h"
#include "system/command_runner.h"
#include "system/file_system.h"

namespace zolmar {

// Where the report, "*Break*" and the key prompt go, and whether the user can be asked for a key.
struct StandardStreams {
  bool input_is_terminal = false;
  bool output_is_terminal = false;
  // Writes bytes to standard output as they are (when it is not the terminal).
  std::function<void(std::string_view)> write_output;
  // The short pause before the key prompt, during which typed keys are thrown away.
  std::function<void()> pause;

  static StandardStreams Detect();
};

// Runs the menus and returns the exit code: 0 after a normal end and at the end of redirected
// input, the error number after a failure, 130 after a break.
int RunTransferMenu(Screen& screen, Keyboard& keyboard, FileSystem& file_system,
                    CommandRunner& runner, const StandardStreams& streams);

}  // namespace zolmar
