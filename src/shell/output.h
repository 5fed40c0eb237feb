// Writing the interpreter's own texts. Lines end in "\n" alone: the menu gives the terminal back
// in its cooked mode before it runs a command, so the terminal turns "\n" into CR LF itself, and
// a redirected file gets Linux line ends.
#pragma once

#include <string_view>

#include "system/write_all.h"  // WriteAll

namespace zolmar::shell {

// Writes the text and a line end.
void WriteLine(int fd, std::string_view text);

}  // namespace zolmar::shell
