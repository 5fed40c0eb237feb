// The drivers' command lines, split into words as zolmar-shell splits them: dsz and superk
// either refuse a line with a usage message or take it apart into a request that says only
// what its words say; a port names a device or is refused.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/command.h"
#include "fuzz_check.h"
#include "shell/command_line.h"
#include "system/names.h"

namespace zolmar::drivers {
namespace {

using Words = std::vector<std::string>;

// The request's files are the last words of the line, as written.
bool FilesEndTheLine(const TransferRequest& request, const Words& words) {
  return request.files.size() <= words.size() &&
         std::equal(request.files.begin(), request.files.end(),
                    words.end() - static_cast<std::ptrdiff_t>(request.files.size()));
}

void CheckPort(std::string_view port) {
  std::string device;
  try {
    device = PortDevice(port);
  } catch (const UsageError& error) {
    FUZZ_CHECK(*error.what() != '\0');
    return;
  }
  if (!port.empty() && port.front() == '/') {
    FUZZ_CHECK(device == port);
  } else if (device != "/dev/tty") {
    // A port number n is the n-th serial port: /dev/ttyS and a number without leading zeros.
    std::string_view number =
        std::string_view(device).substr(std::min<std::size_t>(9, device.size()));
    FUZZ_CHECK(device.starts_with("/dev/ttyS") && !number.empty());
    FUZZ_CHECK(
        std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }));
    FUZZ_CHECK(number == "0" || number.front() != '0');
  } else {
    FUZZ_CHECK(EqualsIgnoringCase(port, "tty"));
  }
}

// The request a parser gives, or none when it refuses the words, which it does with a message.
std::optional<TransferRequest> Parse(TransferRequest (*parse)(const Words&), const Words& words) {
  try {
    return parse(words);
  } catch (const UsageError& error) {
    FUZZ_CHECK(*error.what() != '\0');
    return std::nullopt;
  }
}

void CheckDsz(const Words& words) {
  std::optional<TransferRequest> parsed = Parse(ParseDsz, words);
  if (!parsed) return;
  const TransferRequest& request = *parsed;
  FUZZ_CHECK(words.size() >= 3 && request.port == words[1]);
  FUZZ_CHECK(request.protocol == Protocol::kZmodem || request.protocol == Protocol::kYmodem);
  FUZZ_CHECK(!request.rate && !request.long_packets && !request.single_file);
  FUZZ_CHECK(request.receive_as.empty());
  if (request.send) {
    FUZZ_CHECK(!request.files.empty() && FilesEndTheLine(request, words));
    FUZZ_CHECK(request.directory.empty() && !request.resume);
  } else {
    FUZZ_CHECK(request.files.empty());
    FUZZ_CHECK(request.directory.empty() || request.directory == words.back());
    FUZZ_CHECK(!request.resume || request.protocol == Protocol::kZmodem);
  }
  CheckPort(request.port);
}

void CheckSuperk(const Words& words) {
  std::optional<TransferRequest> parsed = Parse(ParseSuperk, words);
  if (!parsed) return;
  const TransferRequest& request = *parsed;
  FUZZ_CHECK(request.protocol == Protocol::kKermit);
  FUZZ_CHECK(!words.empty() && !request.port.empty() && request.port == words[0].substr(1));
  FUZZ_CHECK(!request.rate || SpeedOfRate(*request.rate));
  FUZZ_CHECK(!request.resume);
  if (request.send) {
    FUZZ_CHECK(!request.files.empty() && FilesEndTheLine(request, words));
    FUZZ_CHECK(!request.single_file || request.files.size() == 1);
    FUZZ_CHECK(request.directory.empty() && request.receive_as.empty());
  } else if (!request.receive_as.empty()) {
    // rs: the one word is a folder and the name the file is stored under.
    FUZZ_CHECK(request.files.empty() && !request.long_packets);
    FUZZ_CHECK(request.receive_as.find('/') == std::string::npos);
    FUZZ_CHECK(request.directory + request.receive_as == ToLinuxPath(words.back()));
  } else {
    FUZZ_CHECK(request.files.empty());
    FUZZ_CHECK(request.directory.empty() || request.directory == words.back());
  }
  CheckPort(request.port);
}

}  // namespace
}  // namespace zolmar::drivers

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zolmar::drivers;
  std::string_view line(reinterpret_cast<const char*>(data), size);
  // The words after the driver's own, as the driver gets them from zolmar-shell.
  const Words words = zolmar::shell::SplitCommandLine(line).words;
  CheckDsz(words);
  CheckSuperk(words);
  // A port as param.dat may hold it: any bytes.
  CheckPort(line);
  return 0;
}
