#include "drivers/serial_line.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "drivers/command.h"
#include "system/file_descriptor.h"
#include "system/write_all.h"

namespace zolmar::drivers {
namespace {

std::string GroupOf(const std::string& device) {
  struct stat info {};
  if (::stat(device.c_str(), &info) != 0) return {};
  const group* entry = ::getgrgid(info.st_gid);
  return entry ? entry->gr_name : std::to_string(info.st_gid);
}

}  // namespace

std::string LockFileName(std::string_view device) {
  std::string_view name = device;
  if (name.starts_with("/dev/")) {
    name.remove_prefix(5);
  } else if (std::size_t slash = name.rfind('/'); slash != std::string_view::npos) {
    name.remove_prefix(slash + 1);
  }
  std::string result = "LCK..";
  for (char c : name) result += c == '/' ? '_' : c;
  return result;
}

std::string LockFileText(pid_t pid) {
  std::string number = std::to_string(pid);
  return std::string(number.size() < 10 ? 10 - number.size() : 0, ' ') + number + "\n";
}

std::optional<pid_t> LockFileOwner(std::string_view text) {
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  // An old binary lock: the PID as a 32-bit number, whose high byte is 0 for any PID Linux
  // gives.
  if (text.size() == 4 && text[3] == '\0') {
    std::int32_t binary = 0;
    std::memcpy(&binary, text.data(), sizeof binary);
    return binary > 0 ? std::optional<pid_t>(binary) : std::nullopt;
  }
  std::size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return std::nullopt;
  pid_t pid = 0;
  std::size_t i = start;
  for (; i < text.size() && is_digit(text[i]) && pid < 100000000; ++i) {
    pid = pid * 10 + (text[i] - '0');
  }
  // After the digits: the end, a newline, or a blank and the names of the program and user.
  if (i > start && (i == text.size() || text[i] == '\n' || text[i] == ' ') && pid > 0) return pid;
  return std::nullopt;
}

LockFile ReadLockFile(const std::string& path) {
  LockFile lock;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return lock;
  if (!S_ISREG(info.st_mode)) {
    lock.kind = LockFile::Kind::kOther;
    return lock;
  }
  FileDescriptor fd(
      ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!fd.is_open() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    lock.kind = fd.is_open() ? LockFile::Kind::kOther : LockFile::Kind::kFile;
    return lock;
  }
  lock.kind = LockFile::Kind::kFile;
  char buffer[128];
  ssize_t length = ::read(fd.get(), buffer, sizeof buffer);
  if (length > 0)
    lock.owner = LockFileOwner(std::string_view(buffer, static_cast<std::size_t>(length)));
  return lock;
}

bool ProcessAlive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

namespace {

// A process's parent, from /proc (the field after the name in parentheses); 0 when unknown.
pid_t ParentOf(pid_t pid) {
  std::string text;
  FileDescriptor stat(
      ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
  if (!stat.is_open() || !ReadAll(stat.get(), text, 1024)) return 0;
  std::size_t close = text.rfind(')');
  if (close == std::string::npos || close + 4 > text.size()) return 0;
  pid_t parent = 0;
  std::string_view rest = std::string_view(text).substr(close + 4);  // ") S " then the parent
  std::from_chars(rest.data(), rest.data() + rest.size(), parent);
  return parent;
}

}  // namespace

std::string ProgramName(pid_t pid) {
  std::string name;
  FileDescriptor fd(
      ::open(("/proc/" + std::to_string(pid) + "/comm").c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.is_open() || !ReadAll(fd.get(), name, 64)) return {};
  while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
  return name;
}

std::string DescribeProcess(pid_t pid) {
  std::string program = ProgramName(pid);
  std::string process = "process " + std::to_string(pid);
  return program.empty() ? process : program + " (" + process + ")";
}

std::vector<pid_t> ProcessesHolding(const std::string& device) {
  std::vector<pid_t> holders;
  // The device's own name, as the links of /proc/PID/fd give it.
  char resolved[PATH_MAX];
  if (::realpath(device.c_str(), resolved) == nullptr) return holders;
  std::string_view wanted = resolved;
  // A pseudo terminal's number, to know the process that holds its master: the far end's side.
  std::optional<unsigned> pty_index;
  if (wanted.starts_with("/dev/pts/")) {
    unsigned index = 0;
    std::string_view number = wanted.substr(9);
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), index);
    if (error == std::errc() && end == number.data() + number.size()) pty_index = index;
  }
  std::vector<pid_t> owners;
  DIR* proc = ::opendir("/proc");
  if (!proc) return holders;
  while (dirent* entry = ::readdir(proc)) {
    pid_t pid = 0;
    std::string_view name = entry->d_name;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc() || end != name.data() + name.size() || pid == ::getpid()) continue;
    std::string fd_dir = "/proc/" + std::string(name) + "/fd";
    DIR* fds = ::opendir(fd_dir.c_str());
    if (!fds) continue;  // another user's process: what it holds cannot be known
    bool holds = false;
    bool owns_pty = false;
    // One readlink a descriptor, relative to the folder: the scan of every process stays
    // around a millisecond.
    while (dirent* fd = ::readdir(fds)) {
      if (fd->d_name[0] == '.') continue;
      char target[PATH_MAX];
      ssize_t length = ::readlinkat(::dirfd(fds), fd->d_name, target, sizeof target);
      if (length <= 0) continue;
      std::string_view linked(target, static_cast<std::size_t>(length));
      if (linked == wanted) holds = true;
      if (!pty_index || (linked != "/dev/ptmx" && linked != "/dev/pts/ptmx")) continue;
      std::string text;
      FileDescriptor fdinfo(::open(("/proc/" + std::string(name) + "/fdinfo/" + fd->d_name).c_str(),
                                   O_RDONLY | O_CLOEXEC));
      if (fdinfo.is_open() && ReadAll(fdinfo.get(), text, 4096) &&
          text.find("tty-index:\t" + std::to_string(*pty_index) + "\n") != std::string::npos) {
        owns_pty = true;
      }
    }
    ::closedir(fds);
    if (owns_pty) owners.push_back(pid);
    if (holds && !owns_pty) holders.push_back(pid);
  }
  ::closedir(proc);
  // A process that the pseudo terminal's maker started holds the same side as its maker.
  std::erase_if(holders, [&](pid_t pid) {
    for (int depth = 0; depth < 64 && pid > 1; ++depth) {
      if (std::find(owners.begin(), owners.end(), pid) != owners.end()) return true;
      pid = ParentOf(pid);
    }
    return false;
  });
  std::sort(holders.begin(), holders.end());
  return holders;
}

std::string LockDirectory() {
  if (const char* dir = std::getenv("ZOLMAR_LOCK_DIR"); dir && *dir) return dir;
  struct stat info {};
  if (::stat("/run/lock", &info) == 0 && S_ISDIR(info.st_mode)) return "/run/lock";
  return "/var/lock";
}

LineLock::LineLock(const std::string& device, std::string& warning) {
  std::string dir = LockDirectory();
  std::string lock = dir + "/" + LockFileName(device);
  // The text is written to a file of our own first and linked into place, so no other program
  // ever sees a lock file without its PID. O_EXCL and O_NONBLOCK: whatever anybody left at the
  // temporary name (a link, a FIFO) is never written through and never waited on.
  std::string temporary = dir + "/LTMP.zolmar." + std::to_string(::getpid());
  int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  int fd = ::open(temporary.c_str(), flags, 0644);
  if (fd < 0 && errno == EEXIST && ::unlink(temporary.c_str()) == 0) {
    fd = ::open(temporary.c_str(), flags, 0644);
  }
  if (fd < 0) {
    warning = "cannot make a lock file in " + dir + " (" + std::strerror(errno) +
              "); the line is locked only against programs that flock it";
    return;
  }
  bool written = WriteAll(fd, LockFileText(::getpid()));
  ::close(fd);
  if (!written) {
    ::unlink(temporary.c_str());
    throw LineError("cannot write the lock file " + temporary);
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (::link(temporary.c_str(), lock.c_str()) == 0) {
      ::unlink(temporary.c_str());
      path_ = lock;
      return;
    }
    if (errno != EEXIST) break;
    LockFile held = ReadLockFile(lock);
    if (held.kind == LockFile::Kind::kOther) {
      ::unlink(temporary.c_str());
      throw LineError("cannot lock " + device + ": " + lock +
                      " is not a lock file (a FIFO, a folder or a link); remove it and try "
                      "again; nothing was sent");
    }
    if (held.owner && ProcessAlive(*held.owner)) {
      ::unlink(temporary.c_str());
      throw LineError(device + " is in use by " + DescribeProcess(*held.owner) + " (lock file " +
                      lock + "); nothing was sent");
    }
    // The process that locked the line is gone (or the file names none): the lock is stale.
    ::unlink(lock.c_str());
  }
  ::unlink(temporary.c_str());
  throw LineError("cannot lock " + device + ": " + lock + " cannot be made");
}

LineLock::~LineLock() {
  if (path_.empty()) return;
  // Only our own lock goes; another program may have taken a lock we lost.
  if (ReadLockFile(path_).owner == ::getpid()) ::unlink(path_.c_str());
}

SerialLine::SerialLine(const std::string& device, std::optional<unsigned> rate, bool lock,
                       std::string& warning) {
  std::string real = device;
  if (lock) {
    char resolved[PATH_MAX];
    if (::realpath(device.c_str(), resolved) == nullptr) {
      if (errno == ENOENT) throw LineError("there is no line " + device);
      throw LineError("cannot use " + device + ": " + std::strerror(errno));
    }
    real = resolved;
    lock_.emplace(real, warning);
  }
  // O_NONBLOCK: no wait for a carrier; the transfer reads and writes without blocking too.
  FileDescriptor line(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!line.is_open()) {
    int error = errno;
    if (error == EACCES || error == EPERM) {
      std::string group = GroupOf(real);
      throw LineError("you may not open " + device +
                      (group.empty() ? std::string()
                                     : ": it belongs to group " + group +
                                           "; add yourself with "
                                           "\"sudo adduser $USER " +
                                           group + "\" and log in again"));
    }
    if (error == ENOENT || error == ENXIO || error == ENODEV) {
      throw LineError("there is no line " + device);
    }
    throw LineError("cannot open " + device + ": " + std::strerror(error));
  }
  if (lock && ::flock(line.get(), LOCK_EX | LOCK_NB) != 0) {
    throw LineError(device + " is in use by another program; nothing was sent");
  }
  if (lock && ::isatty(line.get())) {
    // A program that holds the line open without locking it (minicom takes no lock) is found
    // among the processes.
    std::vector<pid_t> holders = ProcessesHolding(real);
    if (!holders.empty()) {
      throw LineError(device + " is in use by " + DescribeProcess(holders.front()) +
                      "; nothing was sent");
    }
  }
  if (::tcgetattr(line.get(), &saved_) != 0) throw LineError(device + " is not a serial line");
  termios raw = saved_;
  ::cfmakeraw(&raw);
  raw.c_cflag |= CREAD | CLOCAL;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (rate) {
    ::cfsetispeed(&raw, *SpeedOfRate(*rate));
    ::cfsetospeed(&raw, *SpeedOfRate(*rate));
  }
  if (::tcsetattr(line.get(), TCSANOW, &raw) != 0) {
    throw LineError("cannot set up " + device + ": " + std::strerror(errno));
  }
  fd_ = std::move(line);
  rate_ = rate ? *rate : RateOfSpeed(::cfgetospeed(&saved_)).value_or(0);
}

void SerialLine::Drain(double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int pending = 0;
  while (::ioctl(fd_.get(), TIOCOUTQ, &pending) == 0 && pending > 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

SerialLine::~SerialLine() {
  // Every setting the line had goes back; the descriptor closes after.
  if (fd_.is_open()) ::tcsetattr(fd_.get(), TCSANOW, &saved_);
}

}  // namespace zolmar::drivers
