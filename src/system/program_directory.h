// Where the running program lies, so that it finds the programs installed beside it.
#pragma once

#include <string>

namespace zolmar {

// The directory of the running program's file (/proc/self/exe); empty when it cannot be read.
std::string RunningProgramDirectory();

}  // namespace zolmar
