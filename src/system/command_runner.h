// Running one command line through the command interpreter and waiting until it has ended.
#pragma once

#include <cstddef>
#include <source_location>
#include <string_view>

namespace zolmar {

inline constexpr std::size_t kMaxCommandLength = 124;

class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  // Runs the line and returns when the interpreter has ended, however it ended. Fails with 5
  // (7 for lack of memory) when the interpreter cannot be started.
  virtual void Run(std::string_view line, std::source_location where) = 0;
};

}  // namespace zolmar
