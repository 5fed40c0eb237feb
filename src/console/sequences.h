// Control sequences that more than one part of the console sends.
#pragma once

#include <string>

#include "console/terminal.h"

namespace zolmar {

// Moves the cursor (CUP); a row and column of 1 are left out, as the terminal takes them.
std::string CursorPositionSequence(TerminalPosition at);

}  // namespace zolmar
