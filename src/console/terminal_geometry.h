// Places and sizes on a terminal, counted from row 1, column 1.
#pragma once

namespace zolmar {

// A position on the terminal, counted from row 1, column 1.
struct TerminalPosition {
  int row = 1;
  int column = 1;
  friend bool operator==(const TerminalPosition&, const TerminalPosition&) = default;
};

// The terminal's size: 25x80 when it cannot be told.
struct TerminalSize {
  int rows = 25;
  int columns = 80;
  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

}  // namespace zolmar
