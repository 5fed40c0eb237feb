// A serial line for the length of one transfer: locked as the serial programs of Linux lock a
// line (a UUCP lock file and an exclusive flock on the device), opened, set to raw bytes at the
// rate asked for, and on every way out drained, put back as it was and unlocked.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "system/file_descriptor.h"

namespace zolmar::drivers {

// The line cannot be used; the message says why, and nothing was sent.
class LineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The name of a device's lock file: "LCK.." and the device's name under /dev, with "/" as "_"
// (LCK..ttyS0, LCK..ttyUSB0, LCK..pts_3).
std::string LockFileName(std::string_view device);

// A lock file's text: the PID in ten characters, right-aligned, and a newline.
std::string LockFileText(pid_t pid);

// The PID a lock file's text names; nullopt when it names none. The text is the PID in ASCII,
// right-aligned in ten characters, and a newline, or followed by the program's and the user's
// names as minicom writes them ("      1234 minicom alice"); a file of four bytes that are not
// digits is an old binary lock, the PID as a number.
std::optional<pid_t> LockFileOwner(std::string_view text);

// What is at a lock file's path.
struct LockFile {
  enum class Kind { kNone, kFile, kOther } kind = Kind::kNone;  // kOther: not a regular file
  std::optional<pid_t> owner;                                   // the PID a file names
};
// Reads a lock file without ever waiting (a FIFO at the path is not opened for reading).
LockFile ReadLockFile(const std::string& path);

// Whether the process lives (one of another user's too).
bool ProcessAlive(pid_t pid);

// A process's program name, as /proc tells it ("minicom"); empty when it cannot be known.
std::string ProgramName(pid_t pid);

// "minicom (process 1234)", or "process 1234" when the program cannot be known.
std::string DescribeProcess(pid_t pid);

// The other processes that have the device open, as far as this user may see (/proc), leaving
// out the one that made it when it is a pseudo terminal (its master is the far end's side).
std::vector<pid_t> ProcessesHolding(const std::string& device);

// The folder of the lock files: $ZOLMAR_LOCK_DIR, else /run/lock, else /var/lock.
std::string LockDirectory();

// A UUCP lock file held for this process, removed when it goes.
class LineLock {
 public:
  // Takes the lock of device (a real path under /dev). A lock whose process is gone is taken
  // over; one of a live process throws LineError. A lock folder we may not write to leaves the
  // line unlocked by file (the flock still guards it): warning says so.
  LineLock(const std::string& device, std::string& warning);
  ~LineLock();
  LineLock(const LineLock&) = delete;
  LineLock& operator=(const LineLock&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;  // empty when no file was made
};

class SerialLine {
 public:
  // Opens the device of a port and sets it up; rate in bit/s, or keep the line's speed.
  // lock: false for the controlling terminal, which is the user's own.
  SerialLine(const std::string& device, std::optional<unsigned> rate, bool lock,
             std::string& warning);
  ~SerialLine();
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;

  int fd() const { return fd_.get(); }
  // The speed the line runs at, in bit/s (0 when it has none, as a pseudo terminal).
  unsigned rate() const { return rate_; }
  // Waits until what was written has left, at most seconds; then forgets unread input.
  void Drain(double seconds);

 private:
  std::optional<LineLock> lock_;  // taken first, let go last
  FileDescriptor fd_;
  unsigned rate_ = 0;
  termios saved_{};
};

}  // namespace zolmar::drivers
