// The transfer log: a line for every file a transfer moved (or tried to), appended to a file
// that scripts can read. Writing it never fails a transfer.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace zolmar::drivers {

struct LogEntry {
  std::string driver;     // dsz, superk
  std::string protocol;   // ZMODEM, YMODEM, Kermit
  std::string direction;  // send, receive
  std::string line;       // the device
  std::string path;       // the file's full path as stored or sent; "-" when none
  std::uint64_t bytes = 0;
  double seconds = 0;
  std::string result;  // complete, skipped, cancelled, failed: REASON
};

// One line of the log, tab-separated, ended with a newline: the local time with its offset
// (ISO 8601), then the entry's fields in order, the rate in bytes per second before the result.
// A tab, line end or backslash inside a field is written as \t, \n, \r or \\.
std::string LogLine(const LogEntry& entry, std::time_t when);

// The log's path: $ZOLMAR_LOG when set ("-" or empty: no log), else
// $XDG_STATE_HOME/zolmar/transfers.log, else ~/.local/state/zolmar/transfers.log.
std::optional<std::string> TransferLogPath();

// Appends the lines with one write under an exclusive lock, making the log's folder (0700) and
// the log (0600) when they are not there. Empty on success, else why it could not be done.
std::string AppendToLog(const std::string& path, std::string_view lines);

}  // namespace zolmar::drivers
