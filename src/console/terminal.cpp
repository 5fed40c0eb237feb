#include "console/terminal.h"

namespace zolmar {

// Placeholder until the terminal is driven: no terminal is taken.
TerminalGuard::TerminalGuard() = default;
TerminalGuard::~TerminalGuard() = default;

}  // namespace zolmar
