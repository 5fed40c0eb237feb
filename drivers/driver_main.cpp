// The transfer drivers: one program under six names (argv[0] picks the driver). dsz moves files
// with ZMODEM and YMODEM through lrzsz, superk with Kermit through C-Kermit; jmodem, lynx,
// mlink16 and cmodem have no implementation on Linux and say so.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "drivers/command.h"
#include "drivers/display.h"
#include "drivers/dos_names.h"
#include "drivers/file_headers.h"
#include "drivers/protocol_program.h"
#include "drivers/received_files.h"
#include "drivers/relay.h"
#include "drivers/serial_line.h"
#include "drivers/signals.h"
#include "drivers/transfer_report.h"
#include "drivers/transfer_watch.h"
#include "system/disk_entries.h"
#include "system/file_descriptor.h"
#include "system/program_search.h"
#include "system/spawn.h"
#include "system/write_all.h"

namespace zolmar::drivers {
namespace {

// The driver's exit statuses: one for each outcome (zolmar-drivers(7)).
constexpr int kEndedWell = 0;
constexpr int kFailed = 1;    // the transfer was tried and did not end well
constexpr int kNotTried = 2;  // nothing was sent or received: the request or the line

constexpr int kDefaultPauseSeconds = 120;
constexpr std::string_view kWorkingProtocols =
    "the protocols that work here are ZMODEM (batch menu 8 receives, 9 sends; recovery menu 2 "
    "resumes a receive), YMODEM (batch menu C receives, D sends) and Kermit (single-file menu "
    "C and D, batch menu 4 to 7)";

// The driver cannot start the transfer it was asked for; nothing was sent.
class SetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using Clock = std::chrono::steady_clock;

std::string Plural(std::size_t count, std::string_view word) {
  return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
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

std::string CurrentFolder() {
  char buffer[4096];
  return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string(".");
}

// After words the user must read, and only when a person is there to read them: the menu clears
// the screen as soon as the driver ends. Input typed during the transfer does not count. Ctrl-C
// that cancelled the transfer does not end this wait; SIGTERM and SIGHUP mean nobody waits.
void WaitForEnter(Speaker& speaker) {
  if (!::isatty(STDIN_FILENO) || !speaker.terminal()) return;
  if (CaughtSignal() == SIGTERM || CaughtSignal() == SIGHUP) return;
  ForgetEndingSignal();
  int seconds = kDefaultPauseSeconds;
  if (const char* text = std::getenv("ZOLMAR_DRIVER_PAUSE"); text && *text) {
    seconds = std::atoi(text);
  }
  if (seconds <= 0) return;
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  speaker.Write(speaker.name() + ": press Enter to go on. ");
  auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < deadline && !CaughtSignal()) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {SignalPipe(), POLLIN, 0}};
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (::poll(fds, 2, static_cast<int>(std::max<long long>(left, 0))) <= 0) continue;
    if (fds[1].revents) DrainSignalPipe();
    if (!fds[0].revents) continue;
    char byte = 0;
    if (::read(STDIN_FILENO, &byte, 1) != 1 || byte == '\r' || byte == '\n') break;
  }
  speaker.Write("\r\n");
}

int NotAvailable(Speaker& speaker) {
  speaker.Say("there is no Linux implementation of the " + speaker.name() +
              " protocol, so this transfer cannot be made.");
  speaker.Say(std::string(kWorkingProtocols) + ".");
  WaitForEnter(speaker);
  return kFailed;
}

// Where a receive stores what arrives: a folder, and for the single-file receive the name the
// one file is stored under (none when the typed name is a folder: the file keeps its name).
struct ReceiveTarget {
  std::string folder;
  std::optional<std::string> name;
};

ReceiveTarget FindReceiveTarget(const TransferRequest& request) {
  auto folder = ResolveDirectory(request.directory);
  if (!folder) throw UsageError(request.directory + ": no such folder; nothing was received");
  // The current folder is named by its path, so that the user reads where the files went.
  ReceiveTarget target{folder->empty() ? CurrentFolder() : *folder, std::nullopt};
  if (request.receive_as.empty()) return target;
  std::string path = target.folder + (target.folder.ends_with('/') ? "" : "/") + request.receive_as;
  if (auto existing = FindEntry(path, EntryKind::kDirectory)) {
    // "receive/." and "receive/sub/.." read best as the folder they are.
    std::string normal = std::filesystem::path(*existing).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    target.folder = normal.empty() || normal == "." ? CurrentFolder() : normal;
  } else {
    target.name = request.receive_as;
  }
  return target;
}

// The program's descriptors: its input and output (two pipes, or one pseudo terminal that it
// takes as its controlling terminal) and its standard error, with the driver's ends of them.
struct Channels {
  FileDescriptor program_in, program_out, program_errors;  // the child's ends
  int to_program = -1, from_program = -1, messages = -1;   // ours, handed to the relay
};

Channels OpenChannels(bool own_terminal) {
  Channels channels;
  auto fail = [](const char* what) {
    throw SetupError(std::string("cannot set up the transfer (") + what +
                     "): " + std::strerror(errno) + "; nothing was sent");
  };
  if (own_terminal) {
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) fail("openpty");
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    channels.program_in = FileDescriptor(slave);
    channels.program_out = FileDescriptor(::fcntl(slave, F_DUPFD_CLOEXEC, 3));
    channels.from_program = master;
    channels.to_program = ::fcntl(master, F_DUPFD_CLOEXEC, 3);
  } else {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) fail("pipe");
    channels.program_in = FileDescriptor(in[0]);
    channels.to_program = in[1];
    if (::pipe2(out, O_CLOEXEC) != 0) fail("pipe");
    channels.from_program = out[0];
    channels.program_out = FileDescriptor(out[1]);
  }
  int errors[2];
  if (::pipe2(errors, O_CLOEXEC) != 0) fail("pipe");
  channels.messages = errors[0];
  channels.program_errors = FileDescriptor(errors[1]);
  return channels;
}

int Transfer(Speaker& speaker, const std::vector<std::string>& arguments, const Timings& timings) {
  TransferRequest request = speaker.name() == "dsz" ? ParseDsz(arguments) : ParseSuperk(arguments);
  std::string device = PortDevice(request.port);
  bool user_terminal = device == "/dev/tty";

  std::vector<std::string> files;
  std::optional<ReceiveFolder> receive;
  ReceiveTarget target;
  if (request.send) {
    ResolvedFiles resolved = ResolveFiles(request.files);
    for (const std::string& problem : resolved.problems) speaker.Say(Printable(problem));
    if (!resolved.problems.empty()) throw UsageError("nothing was sent");
    if (request.single_file && resolved.files.size() > 1) {
      throw UsageError("ss sends one file; " + request.files[0] + " names " +
                       Plural(resolved.files.size(), "file"));
    }
    files = std::move(resolved.files);
  } else {
    target = FindReceiveTarget(request);
    receive.emplace(target.folder);
    if (request.resume) receive->OfferCutOffFiles();
  }
  ProtocolProgram program = ProtocolProgramFor(request, files);
  std::optional<std::string> program_path = FindProgramOnPath(program.argv[0]);
  if (!program_path) {
    throw UsageError(program.argv[0] + " is not installed: install the Debian package " +
                     program.package + " (sudo apt install " + program.package + ")");
  }
  if (CaughtSignal()) return 128 + CaughtSignal();

  std::string warning;
  // The terminal the user is logged in on keeps its speed: at another one the user's own
  // terminal program would no longer understand a byte of the transfer.
  SerialLine line(device, user_terminal ? std::nullopt : request.rate, !user_terminal, warning);
  if (!warning.empty()) speaker.Say(warning);
  std::string what = request.send ? "sending " + Plural(files.size(), "file")
                                  : "receiving into " + Printable(target.folder);
  std::string protocol(ProtocolName(request.protocol));
  if (user_terminal) {
    speaker.Say(what + " with " + protocol + " over this terminal: start the " +
                (request.send ? "receive" : "send") + " of your terminal program now.");
  } else {
    std::string rate = line.rate() ? " at " + std::to_string(line.rate()) + " bit/s" : "";
    speaker.Say(what + " with " + protocol + " over " + device + rate);
  }

  Channels channels = OpenChannels(program.own_terminal);
  SpawnRequest spawn;
  spawn.program = *program_path;
  spawn.argv = program.argv;
  if (receive) spawn.directory = receive->private_folder();
  spawn.session =
      program.own_terminal ? ChildSession::kOwnSessionWithTerminal : ChildSession::kOwnGroup;
  spawn.descriptors = {{STDIN_FILENO, channels.program_in.get()},
                       {STDOUT_FILENO, channels.program_out.get()},
                       {STDERR_FILENO, channels.program_errors.get()}};
  FileDescriptor name_list;
  if (!program.name_list.empty()) {
    name_list = FileDescriptor(::memfd_create("zolmar-names", MFD_CLOEXEC));
    if (!name_list.is_open() || !WriteAll(name_list.get(), program.name_list) ||
        ::lseek(name_list.get(), 0, SEEK_SET) != 0) {
      throw SetupError(std::string("cannot set up the transfer (the list of names): ") +
                       std::strerror(errno) + "; nothing was sent");
    }
    spawn.descriptors.emplace_back(kNameListFd, name_list.get());
  }
  spawn.default_signals = {SIGPIPE};
  Spawned child = Spawn(spawn);
  channels.program_in.Close();
  channels.program_out.Close();
  channels.program_errors.Close();
  Relay relay(line.fd(), channels.to_program, channels.from_program, channels.messages, child.pid,
              timings);
  if (!child) {
    throw SetupError("cannot start " + *program_path + ": " + std::strerror(child.error) +
                     "; nothing was sent");
  }

  // What crosses the line tells which file is on its way; the program's open file how far.
  TransferWatch watch(request.protocol, request.send, child.pid);
  bool show_progress = speaker.terminal() && !user_terminal;
  std::vector<std::string> messages;
  RelayResult result =
      relay.Run([&](bool from_line, std::string_view bytes) { watch.Watch(from_line, bytes); },
                [&] {
                  if (show_progress) speaker.Progress(watch.ProgressLine());
                },
                [&](std::string_view text) {
                  // On the user's own terminal the words would go into the transfer: they wait.
                  if (user_terminal) {
                    messages.emplace_back(text);
                  } else {
                    speaker.Say(Printable(text));
                  }
                });
  speaker.EndProgress();
  line.Drain(std::chrono::duration<double>(timings.drain).count());
  if (user_terminal) {
    // The user's terminal program shows the line again only once its own transfer program has
    // ended: words written before then would go to that program, not to the user.
    std::this_thread::sleep_for(timings.settle);
  }
  for (const std::string& text : messages) speaker.Say(Printable(text));
  return ReportTransfer(speaker, {protocol, device, program.argv[0], result, watch, files,
                                  receive ? &*receive : nullptr, target.name});
}

}  // namespace
}  // namespace zolmar::drivers

int main(int argc, char** argv) {
  using namespace zolmar::drivers;
  std::string_view called = argc > 0 ? argv[0] : "dsz";
  if (std::size_t slash = called.rfind('/'); slash != std::string_view::npos) {
    called.remove_prefix(slash + 1);
  }
  std::string name;
  for (char c : called) name += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  Speaker speaker(name, STDERR_FILENO);
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);

  for (std::string_view unavailable : kDriversWithoutProtocol) {
    if (name == unavailable) return NotAvailable(speaker);
  }
  if (name != "dsz" && name != "superk") {
    speaker.Say("unknown driver; call this program as dsz or superk");
    return kNotTried;
  }
  if (!CatchSignals()) {
    speaker.Say(std::string("cannot set up the transfer (pipe): ") + std::strerror(errno) +
                "; nothing was sent");
    return kNotTried;
  }
  int status = kNotTried;
  try {
    status = Transfer(speaker, arguments, Timings::FromEnvironment());
  } catch (const UsageError& error) {
    speaker.Say(error.what());
  } catch (const LineError& error) {
    speaker.Say(error.what());
  } catch (const ReceiveError& error) {
    speaker.Say(error.what());
  } catch (const SetupError& error) {
    speaker.Say(error.what());
  } catch (const std::exception& error) {
    speaker.Say(std::string("cannot make the transfer: ") + error.what());
  }
  WaitForEnter(speaker);
  return status;
}
