// The check of an installation a user is about to rely on: param.dat and each of its values, the
// line, the receive directory, the command lines, the screens and the protocol programs; with a
// loopback plug on the line, the bytes it carries at each rate. Everything found is said in
// plain words, each problem with how to mend it.
#pragma once

#include <ostream>
#include <string>

namespace zolmar::setup {

struct CheckOptions {
  std::string directory;       // the installation: zolmar's current directory
  std::string data_directory;  // where the package keeps the screens, for the mends
  bool loopback = false;
};

// Writes what it finds to out as it goes; returns the number of problems.
int CheckInstallation(const CheckOptions& options, std::ostream& out);

}  // namespace zolmar::setup
