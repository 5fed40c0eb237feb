#include "console/sequences.h"

namespace zolmar {

std::string CursorPositionSequence(TerminalPosition at) {
  std::string out = "\x1b[";
  if (at.row != 1 || at.column != 1) out += std::to_string(at.row);
  if (at.column != 1) {
    out += ';';
    out += std::to_string(at.column);
  }
  out += 'H';
  return out;
}

}  // namespace zolmar
