// The parameter file param.dat: five text values read once at the start.
#pragma once

#include <string_view>

#include "system/file_system.h"
#include "system/text.h"

namespace zolmar {

inline constexpr std::string_view kParameterFileName = "param.dat";

struct ParameterFile {
  Text port;               // put behind each driver's port option
  Text receive_path;       // destination of the receives of drivers that take a path
  Text path_answer;        // "NO" when the dsz driver takes no paths
  Text home_directory;     // holds dsz.com; current again after a copy-mode transfer
  Text receive_directory;  // where copy-mode receives run
  bool copy_mode = false;  // path_answer is exactly "NO"
};

// The five values from the bytes of the file. Fails with "Input past end of file" when the data
// ends where a value should begin, and with "Out of string space" for a value over 32,767 bytes.
ParameterFile ParseParameterFile(std::string_view file_bytes);

// Reads param.dat from the current directory.
ParameterFile ReadParameterFile(FileSystem& file_system);

}  // namespace zolmar
