#include "drivers/serial_line.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "drivers/command.h"
#include "system/write_all.h"

namespace zolmar::drivers {
namespace {

std::string ReadSmallFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return {};
  char buffer[128];
  ssize_t length = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

bool ProcessAlive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

unsigned RateOf(speed_t speed) {
  for (unsigned rate : {300u, 600u, 1200u, 2400u, 4800u, 9600u, 19200u, 38400u, 57600u, 115200u,
                        230400u, 460800u, 921600u}) {
    if (SpeedConstant(rate) == speed) return rate;
  }
  return 0;
}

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
  // Ten characters of ASCII, right-aligned, and a newline.
  std::size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return std::nullopt;
  pid_t pid = 0;
  std::size_t i = start;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && pid < 100000000; ++i) {
    pid = pid * 10 + (text[i] - '0');
  }
  if (i > start && (i == text.size() || text[i] == '\n') && pid > 0) return pid;
  return std::nullopt;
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
  // ever sees a lock file without its PID.
  std::string temporary = dir + "/LTMP.zolmar." + std::to_string(::getpid());
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    warning = "cannot make a lock file in " + dir + " (" + std::strerror(errno) +
              "); the line is locked only against programs that flock it";
    return;
  }
  std::string text = LockFileText(::getpid());
  bool written = WriteAll(fd, text);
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
    std::string held = ReadSmallFile(lock);
    auto owner = LockFileOwner(held);
    if (owner && ProcessAlive(*owner)) {
      ::unlink(temporary.c_str());
      throw LineError(device + " is in use by process " + std::to_string(*owner) + " (lock file " +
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
  auto owner = LockFileOwner(ReadSmallFile(path_));
  if (owner == ::getpid()) ::unlink(path_.c_str());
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
  fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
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
  if (lock && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd_);
    fd_ = -1;
    throw LineError(device + " is in use by another program; nothing was sent");
  }
  if (::tcgetattr(fd_, &saved_) != 0) {
    ::close(fd_);
    fd_ = -1;
    throw LineError(device + " is not a serial line");
  }
  termios raw = saved_;
  ::cfmakeraw(&raw);
  raw.c_cflag |= CREAD | CLOCAL;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (rate) {
    ::cfsetispeed(&raw, *SpeedConstant(*rate));
    ::cfsetospeed(&raw, *SpeedConstant(*rate));
  }
  if (::tcsetattr(fd_, TCSANOW, &raw) != 0) {
    int error = errno;
    ::close(fd_);
    fd_ = -1;
    throw LineError("cannot set up " + device + ": " + std::strerror(error));
  }
  restore_ = true;
  rate_ = rate ? *rate : RateOf(::cfgetospeed(&saved_));
}

void SerialLine::Drain(double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int pending = 0;
  while (::ioctl(fd_, TIOCOUTQ, &pending) == 0 && pending > 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

SerialLine::~SerialLine() {
  if (fd_ < 0) return;
  if (restore_) ::tcsetattr(fd_, TCSANOW, &saved_);
  ::close(fd_);
}

}  // namespace zolmar::drivers
