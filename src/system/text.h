// Text values: byte strings in the PC character set, 0 to 32,767 bytes long.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <source_location>
#include <span>
#include <string>
#include <string_view>

#include "system/failure.h"

namespace zolmar {

using Text = std::string;

inline constexpr std::size_t kMaxTextLength = 32767;

// A text longer than a text value can hold ends the run with "Out of string space".
inline void CheckTextLength(std::size_t length,
                            std::source_location where = std::source_location::current()) {
  if (length > kMaxTextLength) Fail(kOutOfStringSpace, where);
}

// Joins the pieces of a command line with nothing between them.
inline Text Join(std::span<const std::string_view> pieces,
                 std::source_location where = std::source_location::current()) {
  std::size_t length = 0;
  for (auto piece : pieces) length += piece.size();
  CheckTextLength(length, where);
  Text joined;
  joined.reserve(length);
  for (auto piece : pieces) joined += piece;
  return joined;
}

inline Text Join(std::initializer_list<std::string_view> pieces,
                 std::source_location where = std::source_location::current()) {
  return Join(std::span<const std::string_view>(pieces.begin(), pieces.size()), where);
}

}  // namespace zolmar
