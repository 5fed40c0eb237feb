#include "drivers/protocol_program.h"

namespace zolmar::drivers {
namespace {

// The receive packet length of the classic Kermit forms. 94 is the classic limit, but a
// C-Kermit sender offered 92 or more sends packets one character too long for it and the
// transfer stalls after the first packet; 90 works with every sender tried.
constexpr const char* kClassicPacketLength = "90";

}  // namespace

std::string AsFileArgument(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  return "./" + path;
}

ProtocolProgram ProtocolProgramFor(const TransferRequest& request,
                                   const std::vector<std::string>& files) {
  ProtocolProgram program;
  if (request.protocol == Protocol::kKermit) {
    program.package = "ckermit";
    program.own_terminal = true;
    // C-Kermit without its initialization file (-Y), quiet (-q) and without its greeting (-H),
    // which it would otherwise write into the line; binary (image) files byte for byte (-i).
    // j: long packets and sliding windows; else the classic short packets, one at a time.
    program.argv = {"kermit", "-Y", "-q", "-H", "-i"};
    if (request.long_packets) {
      program.argv.insert(program.argv.end(), {"-e", "4000", "-v", "8"});
    } else {
      program.argv.insert(program.argv.end(), {"-e", kClassicPacketLength, "-v", "1"});
    }
    if (request.send) {
      // The names come in a list on a descriptor of their own, never in the command text, and
      // are taken as they are: a "*" in a file's name is that character. (C-Kermit's -s would
      // take them as arguments but then ignores the settings of -C.) The classic forms prefix
      // every control character, which the small Kermits of boot loaders and devices need.
      for (const std::string& file : files) {
        if (file.find('\n') != std::string::npos) {
          throw UsageError(file + ": a name with a line break cannot be sent with Kermit");
        }
        program.name_list += AsFileArgument(file) + "\n";
      }
      program.argv.push_back("-C");
      program.argv.push_back(std::string(request.long_packets ? "" : "set prefixing all, ") +
                             "set wildcard-expansion off, send /listfile:/dev/fd/" +
                             std::to_string(kNameListFd) + ", exit");
    } else {
      // A received file is only stored: the far end's folders, dispositions (mail, print,
      // resend) and permissions are not taken; a file cut off is kept. The text is fixed: no
      // name from anywhere goes into it.
      program.argv.push_back("-C");
      program.argv.push_back(
          "set receive pathnames off, set attributes disposition off, "
          "set receive permissions off, set file incomplete keep, receive, exit");
    }
    return program;
  }
  program.package = "lrzsz";
  program.argv.push_back(request.send ? "sz" : "rz");
  program.argv.push_back("-q");  // its messages only when something is wrong
  if (request.protocol == Protocol::kYmodem) program.argv.push_back("--ymodem");
  if (request.resume) program.argv.push_back("--resume");
  if (request.send) {
    program.argv.push_back("--");
    for (const std::string& file : files) program.argv.push_back(AsFileArgument(file));
  }
  return program;
}

}  // namespace zolmar::drivers
