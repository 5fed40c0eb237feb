/*
 * Checks an installation directory and prints each finding as "ok" or "problem" as soon as it is
 * known, counting the problems. InstallationCheck::Run first enters the directory and reads
 * param.dat. It then replays the menus for the copy mode the file sets, to learn which command
 * lines and screens they use. After that it checks the values, the serial line and its lock, the
 * receive directories, the lengths of the command lines, the screens and the transfer programs,
 * and the loopback when asked. Without a readable param.dat, only the screens and programs are
 * checked, against menus with copy mode off. CheckInstallation adds a heading and a summary and
 * returns the number of problems.
 */
#include "setup/installation_check.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "console/screen.h"
#include "console/screen_image.h"
#include "drivers/command.h"
#include "drivers/dos_names.h"
#include "drivers/serial_line.h"
#include "menu/parameter_file.h"
#include "setup/loopback.h"
#include "setup/menu_lines.h"
#include "system/command_runner.h"
#include "system/cp437.h"
#include "system/file_descriptor.h"
#include "system/names.h"
#include "system/posix_file_system.h"
#include "system/program_search.h"

namespace zolmar::setup {
namespace {

namespace fs = std::filesystem;

// The rates of the speed menu, at which the Kermit rows run the line.
constexpr unsigned kMenuRates[] = {1200, 2400, 9600};

// Each finding is written with its label padded to nine columns, "ok" followed by seven blanks and
// "problem" by two, so the texts line up. Only Problem adds to the count that becomes the result.
class Report {
 public:
  explicit Report(std::ostream& out) : out_(out) {}
  void Ok(std::string_view text) { Write("ok", text); }
  void Problem(std::string_view text) {
    ++problems_;
    Write("problem", text);
  }
  int problems() const { return problems_; }

 private:
  // Each finding as soon as it is known: the loopback takes seconds.
  void Write(std::string_view label, std::string_view text) {
    // std::endl flushes the stream, so each finding appears at once, even while a later check is
    // still running.
    out_ << label << std::string(9 - label.size(), ' ') << text << std::endl;
  }
  std::ostream& out_;
  int problems_ = 0;
};

// A value of param.dat as the user wrote it, in quotes.
std::string Shown(std::string_view text) { return "\"" + TextToUtf8(text) + "\""; }

// 1 gives "1 byte"; 0 and 2 give "0 bytes" and "2 bytes".
std::string Plural(std::size_t count, std::string_view word) {
  return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
}

// Reads errno, so it must be called before anything else can change it.
std::string ErrorText() { return std::strerror(errno); }

// The process holding an flock on the file, as /proc/locks lists it ("1: FLOCK ADVISORY WRITE
// 4242 00:18:5 0 EOF": the process, then the file's device and inode).
std::optional<pid_t> FlockHolder(const struct stat& file) {
  // If /proc/locks cannot be opened, no line is read and the result is nullopt.
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream words(line);
    std::string number, kind, mode, access, where;
    long pid = 0;
    // Lines that do not parse into these six fields, and locks of any kind other than FLOCK, are
    // skipped.
    if (!(words >> number >> kind >> mode >> access >> pid >> where) || kind != "FLOCK") continue;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    // The device is read as hex major:minor and the inode as decimal. "00:18:5" gives major 0,
    // minor 18h and inode 5, and these are compared with the stat of the line's device.
    if (std::sscanf(where.c_str(), "%x:%x:%llu", &major, &minor, &inode) == 3 &&
        makedev(major, minor) == file.st_dev && inode == file.st_ino && pid > 0) {
      return static_cast<pid_t>(pid);
    }
  }
  return std::nullopt;
}

// The names of param.dat's values in what the check says.
const ValueNames kValueNames = {
    "the port (value 1 of param.dat)", "the receive path (value 2 of param.dat)",
    "the home directory (value 4 of param.dat)", "the receive directory (value 5 of param.dat)"};

// Holds the options by reference, so they must outlive the check; CheckInstallation uses it within
// one call. Later checks read what earlier ones set: menus_ comes from Run, and device_ from
// CheckLine.
class InstallationCheck {
 public:
  InstallationCheck(const CheckOptions& options, std::ostream& out)
      : options_(options), report_(out) {}

  int Run() {
    // The checks that follow run with the installation as the working directory.
    if (::chdir(options_.directory.c_str()) != 0) {
      report_.Problem(errno == ENOENT ? "there is no directory " + options_.directory +
                                            ": make the installation with zolmar-setup " +
                                            options_.directory + " --port PORT --receive RDIR"
                                      : "cannot enter " + options_.directory + ": " + ErrorText());
    } else if (ReadParameters()) {
      menus_ = PlayMenus(parameters_.copy_mode);
      CheckValues();
      // The line check runs before the others, but its result is kept until last, so the loopback
      // that takes seconds comes after the quick checks.
      bool line_usable = CheckLine();
      CheckReceiveDirectories();
      CheckLineLengths();
      CheckScreens();
      CheckPrograms();
      if (options_.loopback) CheckLoopback(line_usable);
    } else {
      // Without param.dat, copy mode counts as off, so the screens checked are those of that menu
      // set.
      menus_ = PlayMenus(false);
      CheckScreens();
      CheckPrograms();
    }
    return report_.problems();
  }

 private:
  // Each failure that stops the read is turned into one problem with its remedy; only a file that
  // was read goes on to the other checks.
  bool ReadParameters() {
    try {
      parameters_ = ReadParameterFile(files_);
    } catch (const Failure& failure) {
      switch (failure.number()) {
        case kFileNotFound:
          report_.Problem(options_.directory +
                          " holds no param.dat: make the installation with zolmar-setup " +
                          options_.directory + " --port PORT --receive RDIR");
          break;
        case kInputPastEndOfFile:
          report_.Problem(
              "param.dat ends before its five values, and zolmar stops with \"Input past end of "
              "file\": put each value on a line of its own, ended by CR LF (a line feed alone "
              "does not end a value), or write it again with zolmar-setup --force");
          break;
        default:
          report_.Problem("param.dat cannot be read, and zolmar stops with \"" +
                          std::string(MessageFor(failure.number())) +
                          "\": make it a file you may read (ls -l param.dat)");
      }
      return false;
    }
    const ParameterFile& p = parameters_;
    std::string text =
        "param.dat: port " + Shown(p.port) + ", receive path " + Shown(p.receive_path) + ", ";
    text += p.copy_mode ? "copy mode (dsz.com is copied from " + Shown(p.home_directory) +
                              ", receives run in " + Shown(p.receive_directory) + ")"
                        : "dsz is given paths";
    report_.Ok(text);
    // A third value of "No" or "no" leaves copy mode off, so it is worth a warning; only "NO"
    // turns copy mode on.
    if (!p.copy_mode && EqualsIgnoringCase(p.path_answer, "NO")) {
      report_.Problem("the third value of param.dat is " + Shown(p.path_answer) +
                      ", which leaves copy mode off: only NO in capitals turns it on; write NO "
                      "for copy mode, or YES");
    }
    return true;
  }

  // Values that go into command lines must come through zolmar-shell, which splits at blanks.
  void CheckValues() {
    // Each value is checked for a blank or tab only when some menu line holds its mark, so an
    // unused value may contain blanks.
    const ParameterFile& p = parameters_;
    struct Value {
      char mark;
      const std::string& name;
      const Text& text;
    };
    for (const Value& value :
         {Value{kPortMark, kValueNames.port, p.port},
          Value{kReceivePathMark, kValueNames.receive_path, p.receive_path},
          Value{kHomeDirectoryMark, kValueNames.home_directory, p.home_directory},
          Value{kReceiveDirectoryMark, kValueNames.receive_directory, p.receive_directory}}) {
      if (value.text.find_first_of(" \t") == Text::npos || !InSomeLine(value.mark)) continue;
      report_.Problem(value.name + ", " + Shown(value.text) +
                      ", holds a blank, which splits zolmar's command lines into more words "
                      "than the driver takes: use a symbolic link with a plainer name");
    }
    // Only rows that have an implementation count here. Each row is named once, by its keys, even
    // when several of its lines match.
    std::string rows;  // where the typed name goes right behind the receive path
    for (const MenuRow& row : menus_.rows) {
      if (!HasImplementation(row)) continue;
      for (const std::string& line : row.lines) {
        if (line.find(std::string{kReceivePathMark, kTypedMark}) != std::string::npos) {
          rows += (rows.empty() ? "" : ", ") + KeysText(row.keys);
          break;
        }
      }
    }
    // For a receive path "/home/u/recv" and a typed name "a.zip", the file would land as
    // "/home/u/recva.zip". An empty receive path is not flagged.
    if (!rows.empty() && !p.receive_path.empty() && p.receive_path.back() != '/' &&
        p.receive_path.back() != '\\') {
      report_.Problem(kValueNames.receive_path + ", " + Shown(p.receive_path) +
                      ", does not end with /: " + rows +
                      " put the typed name right behind it, so a file would be stored as " +
                      Shown(p.receive_path + "NAME") + "; end it with /");
    }
  }

  // Looks through every line of every row, including rows without an implementation.
  bool InSomeLine(char mark) const {
    for (const MenuRow& row : menus_.rows) {
      for (const std::string& line : row.lines) {
        if (HoldsValue(line, mark)) return true;
      }
    }
    return false;
  }

  // The line as a driver takes it: the device the port names, its lock, and an open at its
  // own rate. Returns whether a transfer could use it.
  bool CheckLine() {
    // The steps stop at the first refusal, each with its own problem: the value, the device it
    // maps to, the kind of file, the lock file, and finally a real open.
    if (parameters_.port.empty()) {
      report_.Problem(
          "param.dat names no port (its first value is empty): give the line's device, such as "
          "/dev/ttyUSB0, a number (1 is /dev/ttyS0), or tty");
      return false;
    }
    try {
      device_ = drivers::PortDevice(TextToUtf8(parameters_.port));
    } catch (const drivers::UsageError& error) {
      report_.Problem(error.what());
      return false;
    }
    // A line over the terminal is reported as ok but returns false, so no loopback is run on the
    // user's terminal.
    if (device_ == "/dev/tty") {
      report_.Ok(
          "the port is tty: transfers go over the terminal zolmar runs on, to your own terminal "
          "program");
      return false;
    }
    struct stat info {};
    if (::stat(device_.c_str(), &info) != 0) {
      if (errno == ENOENT) {
        report_.Problem("there is no device " + device_ +
                        ": plug the adapter in, or name the line that is there in param.dat "
                        "(ls /dev/ttyUSB* /dev/ttyACM* /dev/serial/by-id shows them)");
      } else {
        report_.Problem("cannot use " + device_ + ": " + ErrorText());
      }
      return false;
    }
    if (!S_ISCHR(info.st_mode)) {
      report_.Problem(device_ + " is not a device: the port names the serial line, such as " +
                      "/dev/ttyUSB0");
      return false;
    }
    std::error_code error;
    // Links such as those in /dev/serial/by-id resolve to the real device, whose name gives the
    // lock file. If resolving fails, the name is used as given.
    std::string real = fs::canonical(device_, error).string();
    if (error) real = device_;
    std::string stale;
    if (!CheckLock(real, stale)) return false;
    std::string warning;
    unsigned rate = 0;
    try {
      // The open takes the lock as a driver would, with no rate given. The line is closed again
      // when it goes out of scope at the end of this block. A rate of 0 is left out of the
      // message.
      drivers::SerialLine line(device_, std::nullopt, /*lock=*/true, warning);
      rate = line.rate();
    } catch (const drivers::LineError& refused) {
      std::string text = refused.what();
      constexpr std::string_view kTransferWords = "; nothing was sent";
      // The driver's words about a transfer do not fit a check that sends nothing, so they are cut
      // off.
      if (text.ends_with(kTransferWords)) text.resize(text.size() - kTransferWords.size());
      // A lock held by this process itself is not given as the cause.
      if (auto holder = FlockHolder(info); holder && *holder != ::getpid()) {
        text += ": " + drivers::DescribeProcess(*holder) + " has locked it";
      }
      report_.Problem(text);
      return false;
    }
    std::string text = "the line " + device_ + (real != device_ ? " (" + real + ")" : "") +
                       " is a serial line" +
                       (rate ? " at " + std::to_string(rate) + " bit/s" : std::string()) +
                       ", free, and you may open it";
    if (!stale.empty()) text += "; " + stale;
    if (!warning.empty()) text += "; but " + warning;
    report_.Ok(text);
    return true;
  }

  // The line's lock file, as the drivers find it: one of a live process means the line is
  // taken; anything but a file there keeps every driver from locking the line.
  bool CheckLock(const std::string& real, std::string& stale) {
    // There are four outcomes: no lock file means free; something there that is not a file blocks
    // every driver; a live process other than this one means the line is taken. Anything else (no
    // owner, a dead owner, or this process) is stale and only noted.
    std::string lock = drivers::LockDirectory() + "/" + drivers::LockFileName(real);
    drivers::LockFile held = drivers::ReadLockFile(lock);
    if (held.kind == drivers::LockFile::Kind::kNone) return true;
    if (held.kind == drivers::LockFile::Kind::kOther) {
      report_.Problem(lock + ", where the lock file of " + device_ +
                      " belongs, is not a file: no program can lock the line while it is there; "
                      "remove it (rm " +
                      lock + ")");
      return false;
    }
    if (held.owner && *held.owner != ::getpid() && drivers::ProcessAlive(*held.owner)) {
      report_.Problem(device_ + " is in use by " + drivers::DescribeProcess(*held.owner) +
                      ", which holds its lock file " + lock +
                      ": end that program, or wait until it is done");
      return false;
    }
    stale = "the lock file " + lock + " names no running program, so the drivers take it over";
    return true;
  }

  void CheckReceiveDirectories() {
    const ParameterFile& p = parameters_;
    if (InSomeLine(kReceivePathMark)) {
      // An empty result names the current directory, which is the installation directory after the
      // chdir in Run.
      std::optional<std::string> found = drivers::ResolveDirectory(TextToUtf8(p.receive_path));
      if (!found) {
        report_.Problem(kValueNames.receive_path + ", " + Shown(p.receive_path) +
                        ", names no directory: make it (mkdir -p " +
                        TextToUtf8(ToLinuxPath(p.receive_path)) + ") or name one that is there");
      } else {
        CheckWritable(found->empty() ? options_.directory : *found);
      }
    }
    if (!p.copy_mode) return;
    // CopySource is found before the home directory is tested, so the ok message can name the file
    // copied.
    std::optional<std::string> copy_source = CopySource();
    if (!files_.IdentifyDirectory(p.home_directory)) {
      report_.Problem(kValueNames.home_directory + ", " + Shown(p.home_directory) +
                      ", names no directory; copy-mode transfers copy dsz.com from there: make "
                      "it, or run zolmar-setup again with --home");
    } else if (copy_source && !files_.SnapshotFile(*copy_source, FileLookup::kCopySource)) {
      report_.Problem("there is no " + Shown(*copy_source) +
                      ", which every copy-mode transfer copies: run zolmar-setup again with "
                      "--copy-mode --force, which puts the driver there");
    } else {
      report_.Ok("copy mode: " + (copy_source ? Shown(*copy_source) : std::string("dsz.com")) +
                 " is there to copy");
    }
    if (!files_.IdentifyDirectory(p.receive_directory)) {
      report_.Problem(kValueNames.receive_directory + ", " + Shown(p.receive_directory) +
                      ", names no directory; copy-mode receives run there: make it, or name one "
                      "that is there");
    } else {
      CheckWritable(TextToUtf8(p.receive_directory));
    }
  }

  // The file the copy line of a copy-mode receive copies, as that line names it.
  std::optional<std::string> CopySource() const {
    // Takes the first word after "copy " on a line and fills it only if it holds the home
    // directory mark. With no blank after the word, find gives npos and the source runs to the end
    // of the line.
    constexpr std::string_view kCopy = "copy ";
    for (const MenuRow& row : menus_.rows) {
      for (const std::string& line : row.lines) {
        if (!line.starts_with(kCopy)) continue;
        std::string source = line.substr(kCopy.size(), line.find(' ', kCopy.size()) - kCopy.size());
        if (HoldsValue(source, kHomeDirectoryMark)) return FillLine(source, parameters_);
      }
    }
    return std::nullopt;
  }

  void CheckWritable(const std::string& directory) {
    // Storing a file needs both the right to write in the directory and the right to search it.
    if (::access(directory.c_str(), W_OK | X_OK) != 0) {
      report_.Problem("you may not write into the receive directory " + directory +
                      ", so nothing received could be stored: give yourself the right, or name "
                      "another directory (ls -ld " +
                      directory + " shows whose it is)");
    } else {
      report_.Ok("received files go to " + directory + ", where you may write");
    }
  }

  void CheckLineLengths() {
    // The room left for typed names is reported only when no line is too long, since it would mean
    // nothing otherwise.
    std::vector<std::string> problems = LineLengthProblems(menus_.rows, parameters_, kValueNames);
    for (const std::string& problem : problems) report_.Problem(problem);
    if (!problems.empty()) return;
    std::string text = "every command line of the menus fits in the " +
                       std::to_string(kMaxCommandLength) + " bytes that zolmar runs";
    TypedRoom room = LeastTypedRoom(menus_.rows, parameters_);
    if (!room.keys.empty()) {
      text += ", with room for " + Plural(static_cast<std::size_t>(room.bytes), "byte") +
              " of typed names or more (" + KeysText(room.keys) + " leaves the least)";
    }
    report_.Ok(text);
  }

  void CheckScreens() {
    // The ok message is given only if no screen added a problem, which is judged by comparing the
    // counts.
    int problems_before = report_.problems();
    std::string missing;
    for (const std::string& name : menus_.screens) {
      // Each screen is shown on a fresh Screen, so what one screen leaves cannot make the next one
      // look drawn.
      Screen screen;
      try {
        ShowScreenImage(screen, files_, name);
      } catch (const Failure& failure) {
        // Missing screens are gathered into one problem; any other failure gets a problem of its
        // own.
        if (failure.number() == kFileNotFound) {
          missing += (missing.empty() ? "" : ", ") + name;
        } else {
          report_.Problem("the screen " + name + " cannot be shown, and zolmar stops with \"" +
                          std::string(MessageFor(failure.number())) + "\": " + Mend());
        }
        continue;
      }
      if (Blank(screen)) {
        report_.Problem("the screen " + name +
                        " shows nothing: its header places it outside the text screen; " + Mend());
      }
    }
    if (!missing.empty()) {
      // The list has a comma only when more than one screen is named, which gives "screens" in the
      // plural.
      report_.Problem("the installation lacks the screen" +
                      std::string(missing.find(',') != std::string::npos ? "s " : " ") + missing +
                      ", and zolmar stops with \"File not found\": " + Mend());
    }
    if (problems_before == report_.problems()) {
      std::string names;
      for (const std::string& name : menus_.screens) names += (names.empty() ? "" : ", ") + name;
      report_.Ok("the screens " + names + " are there, and each shows a menu");
    }
  }

  std::string Mend() const {
    return "copy the shipped ones from " + options_.data_directory +
           " (zolmar-setup --force writes them again)";
  }

  static bool Blank(const Screen& screen) {
    // Rows count from 1 here. NUL, blank and FFh all count as nothing drawn.
    for (int row = 1; row <= kScreenRows; ++row) {
      for (char c : screen.RowText(row)) {
        if (c != '\0' && c != ' ' && c != '\xff') return false;
      }
    }
    return true;
  }

  void CheckPrograms() {
    // ZMODEM and YMODEM need both rz and sz, so either one missing is one problem.
    if (!FindProgramOnPath("rz") || !FindProgramOnPath("sz")) {
      report_.Problem(
          "lrzsz is not installed (rz and sz are not on PATH): ZMODEM and YMODEM cannot work; "
          "install it with sudo apt install lrzsz");
    } else {
      report_.Ok("lrzsz is installed, for ZMODEM and YMODEM");
    }
    if (!FindProgramOnPath("kermit")) {
      report_.Problem(
          "C-Kermit is not installed (kermit is not on PATH): Kermit cannot work; install it "
          "with sudo apt install ckermit");
    } else {
      report_.Ok("C-Kermit is installed, for Kermit");
    }
  }

  void CheckLoopback(bool line_usable) {
    if (!line_usable) {
      report_.Problem(
          "the loopback test needs a serial line that can be opened; mend the line first");
      return;
    }
    // The line's own rate first: the ZMODEM and YMODEM rows keep it.
    std::vector<std::optional<unsigned>> rates = {std::nullopt};
    std::vector<LoopbackResult> results;
    for (unsigned rate : kMenuRates) rates.push_back(rate);
    for (const std::optional<unsigned>& rate : rates) {
      // A menu rate equal to the rate the first run reported is not run again. If the line's own
      // rate is 9600, the runs are that one, then 1200 and 2400.
      if (rate && !results.empty() && results.front().rate == *rate) continue;
      try {
        results.push_back(RunLoopback(device_, rate));
      } catch (const drivers::LineError& refused) {
        // One refused open ends the whole loopback; the results gathered so far are not reported.
        report_.Problem(std::string("loopback: ") + refused.what());
        return;
      }
    }
    // The first result is told apart by its address, and a rate of 0 is shown as "no set rate".
    auto at = [&](const LoopbackResult& result) {
      std::string text = result.rate ? std::to_string(result.rate) + " bit/s" : "no set rate";
      return &result == &results.front() ? text + " (the line's own)" : text;
    };
    // If nothing came back at any rate, the plug is the likely cause, so one problem replaces the
    // per-rate figures.
    if (std::all_of(results.begin(), results.end(),
                    [](const LoopbackResult& result) { return result.received == 0; })) {
      std::string rates_tried;
      for (const LoopbackResult& result : results) {
        rates_tried += (rates_tried.empty() ? "" : ", ") + at(result);
      }
      report_.Problem("loopback: " + Plural(results.front().sent, "byte") +
                      " sent at each rate, none came back (" + rates_tried +
                      "): put the loopback plug on the line (it joins transmit to receive: pins "
                      "2 and 3 of a 9-pin plug) and check again");
      return;
    }
    for (const LoopbackResult& result : results) {
      std::string figures = "loopback at " + at(result) + ": " + Plural(result.sent, "byte") +
                            " sent, " + std::to_string(result.received) + " received, " +
                            (result.wrong ? std::to_string(result.wrong) : "none") + " wrong";
      // A rate passes only if every byte came back and none was changed.
      if (result.received != result.sent || result.wrong) {
        report_.Problem(figures +
                        ": the line loses or changes bytes at this rate; check the cable, the "
                        "adapter and the plug, and that no other program uses the line");
      } else {
        report_.Ok(figures);
      }
    }
  }

  const CheckOptions& options_;
  Report report_;
  PosixFileSystem files_;
  ParameterFile parameters_;
  MenuMap menus_;
  // The device the port maps to; it stays empty until CheckLine sets it, and CheckLoopback runs on
  // it.
  std::string device_;
};

}  // namespace

// Returns the number of problems; the setup helper turns any number above 0 into exit status 1.
int CheckInstallation(const CheckOptions& options, std::ostream& out) {
  out << "Checking the zolmar installation in " << options.directory << std::endl;
  int problems = InstallationCheck(options, out).Run();
  if (problems == 0) {
    out << "All is well: cd " << options.directory << " && zolmar" << std::endl;
  } else {
    out << Plural(static_cast<std::size_t>(problems), "problem") << " found; mend "
        << (problems == 1 ? "it" : "them") << " and check again" << std::endl;
  }
  return problems;
}

}  // namespace zolmar::setup
