/*
 * Turns a transfer's facts into tab-separated log lines and appends them to a log file whose path
 * comes from the environment. LogLine escapes each field and adds the time and the rate;
 * TransferLogPath picks the file; AppendToLog makes the folders, refuses anything but a regular
 * file, and writes under an exclusive flock, giving back a reason instead of failing.
 */
#include "drivers/transfer_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "system/file_descriptor.h"
#include "system/write_all.h"

namespace zolmar::drivers {
namespace {

// Escaping keeps one entry on one line with a fixed number of tabs; a backslash is doubled so that
// \t in the text cannot be read as an escaped tab.
std::string Field(std::string_view text) {
  std::string field;
  for (char c : text) {
    switch (c) {
      case '\t':
        field += "\\t";
        break;
      case '\n':
        field += "\\n";
        break;
      case '\r':
        field += "\\r";
        break;
      case '\\':
        field += "\\\\";
        break;
      default:
        field += c;
    }
  }
  return field;
}

std::string Fixed(double value, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// mkdir -p with mode 0700 for the folders it makes.
bool MakeFolders(const std::string& folder) {
  std::size_t slash = 0;
  // The search starts past the first character, so an absolute path never tries to make an empty
  // name: /a/b/c makes /a, then /a/b, then /a/b/c after the loop.
  while ((slash = folder.find('/', slash + 1)) != std::string::npos) {
    std::string part = folder.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

std::string LogLine(const LogEntry& entry, std::time_t when) {
  std::tm local{};
  ::localtime_r(&when, &local);
  char time[40];
  std::strftime(time, sizeof time, "%Y-%m-%dT%H:%M:%S%z", &local);
  // ISO 8601 writes the offset as +01:00; strftime gives +0100.
  std::string_view raw = time;
  std::string stamp =
      std::string(raw.substr(0, raw.size() - 2)) + ":" + std::string(raw.substr(raw.size() - 2));
  // A time of zero gives a rate of 0 instead of a division by zero; 1000 bytes in 0.4 s are
  // written as 0.4 and 2500.
  double rate = entry.seconds > 0 ? static_cast<double>(entry.bytes) / entry.seconds : 0;
  std::string line = stamp;
  for (const std::string& field : {entry.driver, entry.protocol, entry.direction, entry.line,
                                   entry.path, std::to_string(entry.bytes), Fixed(entry.seconds, 1),
                                   Fixed(std::round(rate), 0), entry.result}) {
    line += '\t' + Field(field);
  }
  return line + "\n";
}

std::optional<std::string> TransferLogPath() {
  if (const char* log = std::getenv("ZOLMAR_LOG")) {
    std::string_view path = log;
    // Set but empty means no log, unlike unset, which falls through to the defaults.
    if (path.empty() || path == "-") return std::nullopt;
    return std::string(path);
  }
  // A relative XDG_STATE_HOME is passed over for HOME.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/') {
    return std::string(state) + "/zolmar/transfers.log";
  }
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::nullopt;
  return std::string(home) + "/.local/state/zolmar/transfers.log";
}

std::string AppendToLog(const std::string& path, std::string_view lines) {
  std::size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash))) {
    return std::strerror(errno);
  }
  FileDescriptor log(::open(
      path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600));
  if (!log.is_open()) return std::strerror(errno);
  struct stat info {};
  if (::fstat(log.get(), &info) != 0 || !S_ISREG(info.st_mode)) return "it is not a file";
  // One write under the lock: lines of two transfers that end at once never mix.
  ::flock(log.get(), LOCK_EX);
  bool written = WriteAll(log.get(), lines);
  // errno is taken before the unlock, which could change it.
  int error = errno;
  ::flock(log.get(), LOCK_UN);
  if (!written) return std::strerror(error);
  if (!log.Close()) return std::strerror(errno);
  return {};
}

}  // namespace zolmar::drivers
