// The transfer drivers: one program under six names (argv[0] picks the driver). dsz moves files
// with ZMODEM and YMODEM through lrzsz, superk with Kermit through C-Kermit; jmodem, lynx,
// mlink16 and cmodem have no implementation on Linux and say so.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "drivers/bridge.h"
#include "drivers/command.h"
#include "drivers/dos_names.h"
#include "drivers/serial_line.h"
#include "system/write_all.h"

namespace zolmar::drivers {
namespace {

constexpr int kDefaultPauseSeconds = 120;
constexpr std::string_view kWorkingProtocols =
    "the protocols that work here are ZMODEM (batch menu 8 receives, 9 sends; recovery menu 2 "
    "resumes a receive), YMODEM (batch menu C receives, D sends) and Kermit (single-file menu "
    "C and D, batch menu 4 to 7)";

std::string name;  // the driver's name, in front of everything it says

void Say(std::string_view text) { WriteAll(STDERR_FILENO, name + ": " + std::string(text) + "\n"); }

// After words the user must read, and only when a person is there to read them: the menu clears
// the screen as soon as the driver ends. Input typed during the transfer does not count.
void WaitForEnter() {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDERR_FILENO)) return;
  int seconds = kDefaultPauseSeconds;
  if (const char* text = std::getenv("ZOLMAR_DRIVER_PAUSE"); text && *text) {
    seconds = std::atoi(text);
  }
  if (seconds <= 0) return;
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  WriteAll(STDERR_FILENO, name + ": press Enter to go on. ");
  int remaining_ms = seconds * 1000;
  while (remaining_ms > 0) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    int ready = ::poll(&input, 1, std::min(remaining_ms, 200));
    if (CaughtSignal()) break;
    if (ready < 0) continue;
    if (ready == 0) {
      remaining_ms -= 200;
      continue;
    }
    char byte = 0;
    if (::read(STDIN_FILENO, &byte, 1) != 1 || byte == '\r' || byte == '\n') break;
  }
  WriteAll(STDERR_FILENO, "\n");
}

int NotAvailable(std::string_view protocol) {
  Say("there is no Linux implementation of " + std::string(protocol) +
      ", so this transfer cannot be made.");
  Say(std::string(kWorkingProtocols) + ".");
  WaitForEnter();
  return 1;
}

std::string Plural(std::size_t count, std::string_view word) {
  return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
}

std::string Figure(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// The protocol program's command line.
std::vector<std::string> ProtocolCommand(const TransferRequest& request,
                                         const std::vector<std::string>& files) {
  std::vector<std::string> command;
  if (request.protocol == Protocol::kKermit) {
    // C-Kermit without its initialization file, quiet, binary (image) files byte for byte.
    // j: long packets and sliding windows; else the classic short packets, one at a time.
    command = {"kermit", "-Y", "-q", "-i"};
    if (request.long_packets) {
      command.insert(command.end(), {"-e", "4000", "-v", "8"});
    } else {
      command.insert(command.end(), {"-e", "94", "-v", "1"});
    }
    if (request.send) {
      command.push_back("-s");
      command.insert(command.end(), files.begin(), files.end());
    } else {
      // The folders of incoming names are dropped: the far end names files, not places.
      if (request.receive_as.empty()) {
        // The commands are fixed text: no name from anywhere goes into them.
        command.insert(command.end(), {"-C", "set receive pathnames off,receive,exit"});
      } else {
        // The one file is stored under the name asked for, whatever the far end calls it.
        command.insert(command.end(), {"-a", request.receive_as, "-r"});
      }
    }
    return command;
  }
  command.push_back(request.send ? "sz" : "rz");
  if (request.protocol == Protocol::kYmodem) command.push_back("--ymodem");
  if (request.resume) command.push_back("--resume");
  if (request.send) {
    command.push_back("--");  // a file named like an option is still a file
    command.insert(command.end(), files.begin(), files.end());
  }
  return command;
}

std::string_view ProtocolName(Protocol protocol) {
  switch (protocol) {
    case Protocol::kZmodem:
      return "ZMODEM";
    case Protocol::kYmodem:
      return "YMODEM";
    case Protocol::kKermit:
      return "Kermit";
  }
  return "";
}

int Transfer(const std::vector<std::string>& arguments) {
  TransferRequest request = name == "dsz" ? ParseDsz(arguments) : ParseSuperk(arguments);
  std::string device = PortDevice(request.port);
  bool user_terminal = device == "/dev/tty";

  std::vector<std::string> files;
  std::string directory;
  if (request.send) {
    ResolvedFiles resolved = ResolveFiles(request.files);
    for (const std::string& problem : resolved.problems) Say(problem);
    if (!resolved.problems.empty()) throw UsageError("nothing was sent");
    if (request.single_file && resolved.files.size() > 1) {
      throw UsageError("ss sends one file; " + request.files[0] + " names " +
                       Plural(resolved.files.size(), "file"));
    }
    files = std::move(resolved.files);
  } else {
    auto found = ResolveDirectory(request.directory);
    if (!found) throw UsageError(request.directory + ": no such folder; nothing was received");
    directory = *found;
  }
  std::vector<std::string> command = ProtocolCommand(request, files);
  if (!OnPath(command[0])) {
    throw UsageError(command[0] + " is not installed: install the Debian package " +
                     (request.protocol == Protocol::kKermit ? "ckermit" : "lrzsz") +
                     " (sudo apt install " +
                     (request.protocol == Protocol::kKermit ? "ckermit" : "lrzsz") + ")");
  }
  if (CaughtSignal()) return 128 + CaughtSignal();

  std::string what = request.send
                         ? "sending " + Plural(files.size(), "file")
                         : "receiving into " + (directory.empty() ? std::string(".") : directory);
  std::string warning;
  // The terminal the user is logged in on keeps its speed: at another one the user's own
  // terminal program would no longer understand a byte of the transfer.
  SerialLine line(device, user_terminal ? std::nullopt : request.rate, !user_terminal, warning);
  if (!warning.empty()) Say(warning);
  std::string rate = line.rate() ? " at " + std::to_string(line.rate()) + " bit/s" : "";
  if (user_terminal) {
    Say(what + " with " + std::string(ProtocolName(request.protocol)) +
        " over this terminal: start the " + (request.send ? "receive" : "send") +
        " of your terminal program now.");
  } else {
    Say(what + " with " + std::string(ProtocolName(request.protocol)) + " over " + device + rate);
  }
  // On the user's own terminal the program's messages would go into the transfer.
  int error_fd = STDERR_FILENO;
  int null_fd = -1;
  if (user_terminal) {
    null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    error_fd = null_fd;
  }
  // C-Kermit wants a terminal of its own; lrzsz works on pipes (and loses its last bytes on a
  // pseudo terminal).
  BridgeResult result =
      RunBridged(command, directory, line.fd(), error_fd, request.protocol == Protocol::kKermit);
  if (null_fd >= 0) ::close(null_fd);
  line.Drain(5);
  if (user_terminal) {
    // The user's terminal program goes back to showing the line only once its own transfer
    // program has ended: words written before then would go to that program, not to the user.
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }
  std::string figures = Figure(result.seconds, 1) + " s, " + std::to_string(result.bytes_out) +
                        " bytes sent on the line and " + std::to_string(result.bytes_in) +
                        " received";
  if (result.seconds > 0.05) {
    figures +=
        " (" +
        Figure(static_cast<double>(result.bytes_out + result.bytes_in) / result.seconds / 1024.0,
               1) +
        " KiB/s)";
  }
  if (result.cancelled_by) {
    Say("the transfer was cancelled after " + figures);
    return 128 + result.cancelled_by;
  }
  if (result.line_hung_up) {
    Say("the line went away: the transfer was ended after " + figures);
    return result.status == 0 ? 1 : result.status;
  }
  if (result.status == 0) {
    Say("the transfer ended well: " + figures);
  } else {
    Say("the transfer failed: " + command[0] + " ended with status " +
        std::to_string(result.status) + " after " + figures);
  }
  return result.status;
}

}  // namespace
}  // namespace zolmar::drivers

int main(int argc, char** argv) {
  using namespace zolmar::drivers;
  std::string_view called = argc > 0 ? argv[0] : "dsz";
  if (std::size_t slash = called.rfind('/'); slash != std::string_view::npos) {
    called.remove_prefix(slash + 1);
  }
  for (char c : called) name += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);

  for (std::string_view unavailable : {"jmodem", "lynx", "mlink16", "cmodem"}) {
    if (name == unavailable) return NotAvailable("the " + name + " protocol");
  }
  if (name != "dsz" && name != "superk") {
    zolmar::WriteAll(STDERR_FILENO,
                     name + ": unknown driver; call this program as dsz or superk\n");
    return 2;
  }
  CatchSignals();
  int status = 2;
  try {
    status = Transfer(arguments);
  } catch (const UsageError& error) {
    Say(error.what());
  } catch (const LineError& error) {
    Say(error.what());
  } catch (const std::exception& error) {
    Say(std::string("cannot make the transfer: ") + error.what());
  }
  WaitForEnter();
  return status;
}
