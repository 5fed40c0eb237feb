// Runs command lines through the command interpreter: the program named by the first
// environment entry that begins exactly with COMSPEC=, else zolmar-shell beside this program.
#pragma once

#include <string>

#include "system/command_runner.h"

namespace zolmar {

class InterpreterRunner : public CommandRunner {
 public:
  void Run(std::string_view line, std::source_location where) override;
};

// The interpreter path for the given environment (a null-terminated list of "NAME=value").
std::string FindInterpreter(char** environment);

}  // namespace zolmar
