// Writing a file of an installation in place of whatever its directory holds under that name.
#pragma once

#include <sys/types.h>

#include <string>

namespace zolmar::setup {

// Copies everything input holds into a new file that this program makes in the directory, and
// renames it over the name: a link, a FIFO or a file at the name is replaced, never written
// through or into, and the name holds either the old thing or the whole new file. The mode is
// set exactly. Returns what went wrong; empty when the file is in place.
std::string PlaceFile(const std::string& directory, const std::string& name, int input,
                      mode_t mode);

}  // namespace zolmar::setup
