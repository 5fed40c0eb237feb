// zolmar-bsv: makes, shows and converts the screen image files of the menus.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bsv/ansi_art.h"
#include "bsv/image_file.h"
#include "bsv/screen_source.h"
#include "console/terminal_profile.h"
#include "system/file_descriptor.h"
#include "system/program_search.h"
#include "system/spawn.h"
#include "system/write_all.h"

namespace zolmar::bsv {
namespace {

constexpr std::size_t kMaxInputBytes = 16 << 20;  // far beyond any screen, short of any harm

constexpr std::string_view kUsage =
    "Usage: zolmar-bsv COMMAND ARGUMENTS\n"
    "Makes, shows and converts screen image files (.BSV): 80x25 text screens of the PC.\n"
    "\n"
    "  build SOURCE OUT.BSV                       screen image from a screen source\n"
    "  show FILE.BSV                              show the screen on this terminal\n"
    "  to-ansi [--utf8] FILE.BSV OUT.ANS          ANSI art (CP437 bytes unless --utf8; in\n"
    "                                             UTF-8 the colours show would use here)\n"
    "  from-ansi [--cp437|--utf8] IN.ANS OUT.BSV  screen image from ANSI art (the character\n"
    "                                             set is recognised unless given)\n"
    "  png FILE.BSV OUT.PNG                       picture of the screen (needs ansilove)\n"
    "  help                                       this text\n"
    "\n"
    "A screen source is a text file: a legend of colours, the picture (25 rows as they look)\n"
    "and the colours (25 rows of 80 legend letters); see the sources in data/screens.\n"
    "An output named - is standard output.\n"
    "Exit status: 0 done, 1 a file is bad or cannot be read or written, 2 wrong usage.\n";

// What went wrong, for the user; main prints it and ends with status 1.
class ToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string Located(const std::string& path, const InputError& error) {
  return path + (error.line() > 0 ? ":" + std::to_string(error.line()) : "") + ": " + error.what();
}

std::string ReadInput(const std::string& path) {
  zolmar::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.is_open()) throw ToolError("cannot open " + path + ": " + std::strerror(errno));
  std::string bytes;
  // One byte more than a screen may be tells a file that is too large.
  if (!zolmar::ReadAll(file.get(), bytes, kMaxInputBytes + 1)) {
    throw ToolError("cannot read " + path + ": " + std::strerror(errno));
  }
  if (bytes.size() > kMaxInputBytes) {
    throw ToolError(path + ": over " + std::to_string(kMaxInputBytes >> 20) +
                    " MB, too large to be a screen");
  }
  return bytes;
}

// The file a path names in the end: symbolic links followed, also one whose target does not
// exist yet (writing creates it there, as writing through the link would).
std::string FollowLinks(std::string path) {
  for (int depth = 0; depth < 40; ++depth) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    std::string target(static_cast<std::size_t>(status.st_size) + 256, '\0');
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) throw ToolError("cannot write " + path + ": " + std::strerror(errno));
    target.resize(static_cast<std::size_t>(n));
    std::size_t slash = path.rfind('/');
    if (target.front() != '/' && slash != std::string::npos) {
      target = path.substr(0, slash + 1) + target;
    }
    path = target;
  }
  throw ToolError("cannot write " + path + ": " + std::strerror(ELOOP));
}

void WriteTo(int fd, const std::string& path, std::string_view bytes) {
  if (!WriteAll(fd, bytes)) throw ToolError("cannot write " + path + ": " + std::strerror(errno));
}

// A regular file is written whole or not at all: into a temporary file beside it, then renamed
// over it, keeping the mode of the file it replaces. Through a symbolic link the file it points
// to is replaced, the link stays. What is no regular file (a FIFO, a terminal, a device) is
// written into as it is, and so is standard output, given as "-" or as a name of it such as
// /dev/stdout.
void WriteOutput(const std::string& path, std::string_view bytes) {
  struct stat output {};
  bool exists = ::stat(path.c_str(), &output) == 0;
  struct stat standard_output {};
  if (path == "-" ||
      (exists && ::fstat(STDOUT_FILENO, &standard_output) == 0 &&
       output.st_dev == standard_output.st_dev && output.st_ino == standard_output.st_ino)) {
    WriteTo(STDOUT_FILENO, path, bytes);
    return;
  }
  if (exists && !S_ISREG(output.st_mode)) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw ToolError("cannot write " + path + ": " + std::strerror(errno));
    try {
      WriteTo(fd, path, bytes);
    } catch (...) {
      ::close(fd);
      throw;
    }
    if (::close(fd) != 0) throw ToolError("cannot write " + path + ": " + std::strerror(errno));
    return;
  }
  std::string target = FollowLinks(path);
  std::string temporary = target + ".XXXXXX";
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) throw ToolError("cannot write " + path + ": " + std::strerror(errno));
  mode_t mode = output.st_mode & 07777;
  if (!exists) {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;  // the mode a plain create would give
  }
  ::fchmod(fd, mode);
  bool written = WriteAll(fd, bytes);
  int error = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written && ::rename(temporary.c_str(), target.c_str()) != 0) {
    written = false;
    error = errno;
  }
  if (!written) {
    ::unlink(temporary.c_str());
    throw ToolError("cannot write " + path + ": " + std::strerror(error));
  }
}

void Report(const std::string& path, const std::string& message) {
  std::cerr << "zolmar-bsv: " << path << ": " << message << "\n";
}

// The screen a file shows. A short file is refused, since a converted picture of it would pass
// for the whole screen; show() presents it anyway.
Cells LoadForConversion(const std::string& path) {
  LoadedImage image = LoadImage(ReadInput(path));
  if (image.fault) throw ToolError(path + ": " + *image.fault);
  for (const std::string& note : image.notes) Report(path, "note: " + note);
  return image.cells;
}

// Splits "--flag" options from the other arguments; only the listed flags are accepted.
std::vector<std::string> TakeArguments(const std::vector<std::string>& args,
                                       std::vector<std::string> allowed_flags,
                                       std::vector<std::string>& flags, std::size_t count) {
  std::vector<std::string> positional;
  for (const std::string& arg : args) {
    if (arg.size() > 2 && arg.starts_with("--")) {
      if (std::find(allowed_flags.begin(), allowed_flags.end(), arg) == allowed_flags.end()) {
        throw UsageError("unknown option " + arg);
      }
      flags.push_back(arg);
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != count) {
    throw UsageError("wrong number of arguments (" + std::to_string(positional.size()) +
                     ", expected " + std::to_string(count) + ")");
  }
  return positional;
}

bool Has(const std::vector<std::string>& flags, std::string_view flag) {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

int Build(const std::vector<std::string>& args) {
  std::vector<std::string> flags;
  auto files = TakeArguments(args, {}, flags, 2);
  Cells cells;
  try {
    cells = ReadScreenSource(ReadInput(files[0]));
  } catch (const InputError& error) {
    throw ToolError(Located(files[0], error));
  }
  WriteOutput(files[1], MakeImageFile(cells));
  return 0;
}

int Show(const std::vector<std::string>& args) {
  std::vector<std::string> flags;
  auto files = TakeArguments(args, {}, flags, 1);
  LoadedImage image = LoadImage(ReadInput(files[0]));
  std::cout << TerminalPicture(image.cells, TerminalProfileFromEnvironment().palette) << std::flush;
  for (const std::string& note : image.notes) Report(files[0], "note: " + note);
  // What did arrive is on the screen above, as the program would show it before it stops.
  if (image.fault) throw ToolError(files[0] + ": " + *image.fault);
  return 0;
}

int ToAnsi(const std::vector<std::string>& args) {
  std::vector<std::string> flags;
  auto files = TakeArguments(args, {"--utf8"}, flags, 2);
  Cells cells = LoadForConversion(files[0]);
  // UTF-8 art is what this terminal would be sent: its colours are those show would use.
  WriteOutput(files[1],
              WriteAnsiArt(cells, Has(flags, "--utf8") ? TextEncoding::kUtf8 : TextEncoding::kCp437,
                           TerminalProfileFromEnvironment().palette));
  return 0;
}

int FromAnsi(const std::vector<std::string>& args) {
  std::vector<std::string> flags;
  auto files = TakeArguments(args, {"--cp437", "--utf8"}, flags, 2);
  if (Has(flags, "--cp437") && Has(flags, "--utf8")) {
    throw UsageError("--cp437 and --utf8 exclude each other");
  }
  TextEncoding encoding = Has(flags, "--cp437")  ? TextEncoding::kCp437
                          : Has(flags, "--utf8") ? TextEncoding::kUtf8
                                                 : TextEncoding::kDetect;
  Cells cells;
  try {
    cells = ReadAnsiArt(ReadInput(files[0]), encoding);
  } catch (const InputError& error) {
    throw ToolError(Located(files[0], error));
  }
  WriteOutput(files[1], MakeImageFile(cells));
  return 0;
}

// ansilove renders the cells without the header: that is its BIN format, 80 columns wide.
int Png(const std::vector<std::string>& args) {
  std::vector<std::string> flags;
  auto files = TakeArguments(args, {}, flags, 2);
  std::optional<std::string> ansilove = FindProgramOnPath("ansilove");
  if (!ansilove) {
    throw ToolError("cannot make " + files[1] +
                    ": ansilove is not installed (it is in the Debian package ansilove)");
  }
  Cells cells = LoadForConversion(files[0]);
  // A picture cannot blink. Without the blink bit the background is the one the screen shows;
  // ansilove would otherwise draw black-with-blink (8xh) on dark grey.
  for (std::size_t i = 1; i < cells.size(); i += 2) cells[i] &= 0x7F;

  const char* tmpdir = std::getenv("TMPDIR");
  std::string directory =
      std::string(tmpdir != nullptr && *tmpdir ? tmpdir : "/tmp") + "/zolmar-bsv-XXXXXX";
  if (::mkdtemp(directory.data()) == nullptr) {
    throw ToolError("cannot make a temporary directory: " + std::string(std::strerror(errno)));
  }
  std::string bin = directory + "/screen.bin";
  std::string png = directory + "/screen.png";
  int status = -1;
  try {
    WriteOutput(bin, std::string_view(reinterpret_cast<const char*>(cells.data()), cells.size()));
    SpawnRequest request;
    request.program = *ansilove;
    request.argv = {*ansilove, "-q", "-t", "bin", "-c", "80", "-o", png, bin};
    Spawned child = Spawn(request);
    if (!child) throw ToolError("cannot run " + *ansilove + ": " + std::strerror(child.error));
    status = WaitForChild(child.pid);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !std::filesystem::exists(png)) {
      throw ToolError("ansilove could not make a picture of " + files[0]);
    }
    WriteOutput(files[1], ReadInput(png));
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
    throw;
  }
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
  return 0;
}

int Run(const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError("no command given");
  std::string command = args[0];
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "help" || command == "--help" || command == "-h") {
    std::cout << kUsage;
    return 0;
  }
  if (command == "build") return Build(rest);
  if (command == "show") return Show(rest);
  if (command == "to-ansi") return ToAnsi(rest);
  if (command == "from-ansi") return FromAnsi(rest);
  if (command == "png") return Png(rest);
  throw UsageError("unknown command " + command);
}

}  // namespace
}  // namespace zolmar::bsv

int main(int argc, char** argv) {
  using namespace zolmar::bsv;
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& error) {
    std::cerr << "zolmar-bsv: " << error.what() << "\n\n" << kUsage;
    return 2;
  } catch (const ToolError& error) {
    std::cerr << "zolmar-bsv: " << error.what() << "\n";
    return 1;
  } catch (const std::exception& error) {
    std::cerr << "zolmar-bsv: " << error.what() << "\n";
    return 1;
  }
}
