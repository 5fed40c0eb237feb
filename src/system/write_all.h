// Writing every byte to a descriptor.
#pragma once

#include <string_view>

namespace zolmar {

// Writes all bytes, through partial writes, interruptions and a full non-blocking descriptor;
// false when the descriptor refuses (a closed pipe, a terminal that is gone).
bool WriteAll(int fd, std::string_view bytes);

}  // namespace zolmar
