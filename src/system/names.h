// Names as DOS users type them: "\" separates directories as "/" does, and letters match in
// either case.
#pragma once

#include <string>
#include <string_view>

namespace zolmar {

// A word used as a Linux path, with every "\" made a "/".
std::string ToLinuxPath(std::string_view word);

// Compares ASCII letters regardless of case; every other byte exactly.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace zolmar
