// Runs one command line: one built-in command or one program.
#pragma once

#include <string_view>

namespace zolmar::shell {

// Runs the line and returns its exit status: the program's (128 + the signal when a signal ended
// it) or the built-in's, 0 for a line of blanks, and 1 when the program is not there or cannot
// start. Programs get the words as argv, argv[0] as typed, the interpreter's own standard input
// and output, and the environment unchanged. The line is never handed to another shell.
int RunLine(std::string_view line);

}  // namespace zolmar::shell
