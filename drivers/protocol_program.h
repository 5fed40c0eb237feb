// The protocol program that moves the files of a transfer, and its command line: lrzsz's sz and
// rz for ZMODEM and YMODEM, C-Kermit for Kermit. Nothing of the far end's choosing and no typed
// word ever goes into a command text; names go in as arguments that can only be file names.
#pragma once

#include <string>
#include <vector>

#include "drivers/command.h"

namespace zolmar::drivers {

// The descriptor on which a program that reads its file names from a list gets the list.
inline constexpr int kNameListFd = 3;

struct ProtocolProgram {
  std::vector<std::string> argv;  // argv[0] is the program's name, found on PATH
  bool own_terminal = false;      // it wants a terminal of its own as its line (C-Kermit)
  std::string package;            // the Debian package that has it
  // The names it sends, one a line, to be given on kNameListFd; empty when it takes them as
  // arguments.
  std::string name_list;
};

// The program for a request. files: a send's files as found (relative ones from the current
// folder); a receive runs in the folder where what arrives is stored. Throws UsageError for a
// name no program can be given (a line break in a name for C-Kermit's list).
ProtocolProgram ProtocolProgramFor(const TransferRequest& request,
                                   const std::vector<std::string>& files);

// A file name that no program can take for an option or for standard input: "./" before a
// relative name ("-S" becomes "./-S", "-" becomes "./-").
std::string AsFileArgument(const std::string& path);

}  // namespace zolmar::drivers
