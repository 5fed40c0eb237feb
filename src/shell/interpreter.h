// Runs one command line: a single command, or a pipeline of them, each with its redirections.
#pragma once

#include <string_view>

namespace zolmar::shell {

// The default program search path when the environment has no PATH.
inline constexpr std::string_view kDefaultPath = "/usr/local/bin:/usr/bin:/bin";

// Runs the line and returns its exit status: that of the last command of the pipeline (128 +
// the signal when a signal ended it), 0 for a line of blanks, and 1 when the line cannot run
// (a syntax error, a redirection that cannot be opened, a program that is not there).
// Programs get the words as argv, argv[0] as typed, and the environment unchanged. The line is
// never handed to another shell.
int RunLine(std::string_view line);

}  // namespace zolmar::shell
