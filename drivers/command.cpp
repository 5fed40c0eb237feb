/*
 * Turns the argument words of a dsz or superk command line into a TransferRequest, and throws
 * UsageError with a message for any shape it does not accept. Each parser walks the words with an
 * index, `next`, taking fixed keywords and optional flags in order, then treats the words that
 * remain as files or a folder. PortDevice maps a port word to a device path. SpeedOfRate and
 * RateOfSpeed search one table, and ParseSuperk accepts a rate only when that table lists it.
 */
#include "drivers/command.h"

#include <termios.h>

#include <charconv>

#include "system/names.h"

namespace zolmar::drivers {
namespace {

// Accepts only a whole decimal number with nothing after it: "12" gives 12, while "", "12a", "-1",
// "+1" and a value beyond unsigned's range give nullopt, because from_chars either reports an
// error or stops before the end.
std::optional<unsigned> Number(std::string_view text) {
  unsigned value = 0;
  if (text.empty()) return std::nullopt;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  // A text shorter than the prefix never matches, so substr is never asked for more characters
  // than the text has.
  return text.size() >= prefix.size() && EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

TransferRequest ParseDsz(const std::vector<std::string>& arguments) {
  const char* usage = "usage: dsz port P rz [-r] [DIR] | rb [-g] [DIR] | sz FILE... | sb FILE...";
  // Word 0 must be "port" in any case, word 1 is the port as written, and word 2 is the command.
  // For example, {"port","1","rz","-r","in"} gives ZMODEM with resume into "in".
  if (arguments.size() < 3 || !EqualsIgnoringCase(arguments[0], "port")) throw UsageError(usage);
  TransferRequest request;
  request.port = arguments[1];
  std::string_view command = arguments[2];
  std::size_t next = 3;
  // Consumes the word at `next` only when it matches, so a flag counts only right after the
  // command: for "rz in -r", "-r" is not taken, two words remain, and the check below throws.
  auto option = [&](std::string_view name) {
    if (next < arguments.size() && EqualsIgnoringCase(arguments[next], name)) {
      ++next;
      return true;
    }
    return false;
  };
  if (EqualsIgnoringCase(command, "rz") || EqualsIgnoringCase(command, "rb")) {
    request.protocol = EqualsIgnoringCase(command, "rz") ? Protocol::kZmodem : Protocol::kYmodem;
    if (request.protocol == Protocol::kZmodem) {
      request.resume = option("-r");
    } else {
      option("-g");  // YMODEM-g: plain YMODEM here, which any YMODEM-g sender also speaks
    }
    // After the optional flag, at most one word may remain, and it is the folder.
    if (arguments.size() > next + 1) throw UsageError(usage);
    if (next < arguments.size()) request.directory = arguments[next];
  } else if (EqualsIgnoringCase(command, "sz") || EqualsIgnoringCase(command, "sb")) {
    request.protocol = EqualsIgnoringCase(command, "sz") ? Protocol::kZmodem : Protocol::kYmodem;
    request.send = true;
    // Every word after sz or sb is a file name, even one that looks like a flag.
    request.files.assign(arguments.begin() + static_cast<std::ptrdiff_t>(next), arguments.end());
    if (request.files.empty()) throw UsageError("no files to send: give at least one file name");
  } else {
    throw UsageError(usage);
  }
  return request;
}

TransferRequest ParseSuperk(const std::vector<std::string>& arguments) {
  const char* usage = "usage: superk pPORT sRATE m ss|rs|ssb|rsb|sjb|rjb f [FILE... | DIR]";
  TransferRequest request;
  request.protocol = Protocol::kKermit;
  std::size_t next = 0;
  // The words come in a fixed order: pPORT, an optional sRATE, "m" and the mode, "f", and then
  // files or a folder. For example, {"p2","s9600","m","sjb","f","a","b"} gives port "2", rate
  // 9600, and a long-packet send of a and b.
  if (next < arguments.size() && StartsWithIgnoringCase(arguments[next], "p") &&
      arguments[next].size() > 1) {
    request.port = arguments[next++].substr(1);
  } else {
    throw UsageError(usage);
  }
  // A word that starts with s but has no number after it is not a rate; it then fails the "m"
  // check below.
  if (next < arguments.size() && StartsWithIgnoringCase(arguments[next], "s") &&
      Number(std::string_view(arguments[next]).substr(1))) {
    request.rate = Number(std::string_view(arguments[next++]).substr(1));
    // A number that parses but is not in the rate table, such as s1000, gets its own message.
    if (!SpeedOfRate(*request.rate)) {
      throw UsageError("a line cannot run at " + std::to_string(*request.rate) + " bit/s");
    }
  }
  if (next + 2 > arguments.size() || !EqualsIgnoringCase(arguments[next], "m")) {
    throw UsageError(usage);
  }
  std::string_view mode = arguments[next + 1];
  next += 2;
  if (next >= arguments.size() || !EqualsIgnoringCase(arguments[next], "f"))
    throw UsageError(usage);
  ++next;
  std::vector<std::string> rest(arguments.begin() + static_cast<std::ptrdiff_t>(next),
                                arguments.end());
  // ss, ssb and sjb all send. Only sjb asks for long packets, and only ss is limited to one file.
  if (EqualsIgnoringCase(mode, "ss") || EqualsIgnoringCase(mode, "ssb") ||
      EqualsIgnoringCase(mode, "sjb")) {
    request.send = true;
    request.long_packets = EqualsIgnoringCase(mode, "sjb");
    request.files = std::move(rest);
    if (request.files.empty()) throw UsageError("no files to send: give at least one file name");
    request.single_file = EqualsIgnoringCase(mode, "ss");
    if (request.single_file && request.files.size() > 1) {
      throw UsageError("ss sends one file; the batch send takes several");
    }
  } else if (EqualsIgnoringCase(mode, "rs")) {
    // The folder and the name typed at the prompt arrive as one word: store the file under it.
    if (rest.size() != 1) throw UsageError("rs needs the name to store the received file under");
    std::string path = ToLinuxPath(rest[0]);
    // The word is split at its last slash after ToLinuxPath: for a path "in/report.txt" the folder
    // is "in/", slash kept, and the name is "report.txt". A path that ends in a slash leaves no
    // name and is refused below.
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
      request.receive_as = path;
    } else {
      request.directory = path.substr(0, slash + 1);
      request.receive_as = path.substr(slash + 1);
    }
    if (request.receive_as.empty()) {
      throw UsageError("rs needs the name to store the received file under");
    }
  } else if (EqualsIgnoringCase(mode, "rsb") || EqualsIgnoringCase(mode, "rjb")) {
    request.long_packets = EqualsIgnoringCase(mode, "rjb");
    if (rest.size() > 1) throw UsageError(usage);
    if (!rest.empty()) request.directory = rest[0];
  } else {
    throw UsageError(usage);
  }
  return request;
}

std::string PortDevice(std::string_view port) {
  // "tty" in any case and any path starting with '/' are returned without a number check.
  // Otherwise an optional "com" prefix comes before a number counted from 1: "COM2" or "2" gives
  // /dev/ttyS1, while 0, an empty word or other text throws.
  if (EqualsIgnoringCase(port, "tty")) return "/dev/tty";
  if (!port.empty() && port.front() == '/') return std::string(port);
  std::string_view number = port;
  if (StartsWithIgnoringCase(number, "com")) number.remove_prefix(3);
  auto value = Number(number);
  if (!value || *value == 0) {
    throw UsageError("port " + std::string(port) +
                     ": give a port number (1 is /dev/ttyS0), a device path or tty");
  }
  return "/dev/ttyS" + std::to_string(*value - 1);
}

namespace {

// clang-format off
constexpr LineRate kLineRates[] = {
    {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},
    {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800},
    {921600, B921600},
};
// clang-format on

}  // namespace

std::optional<speed_t> SpeedOfRate(unsigned rate) {
  // Searches the table in order; a rate that is not listed, such as 1000, gives nullopt.
  for (const LineRate& entry : kLineRates) {
    if (entry.bits_per_second == rate) return entry.speed;
  }
  return std::nullopt;
}

std::optional<unsigned> RateOfSpeed(speed_t speed) {
  // The inverse search; a constant that is not in the table, such as B0, gives nullopt.
  for (const LineRate& entry : kLineRates) {
    if (entry.speed == speed) return entry.bits_per_second;
  }
  return std::nullopt;
}

}  // namespace zolmar::drivers
