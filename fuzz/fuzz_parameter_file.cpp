// param.dat as the reader takes it: any bytes give five values or "Input past end of file"
// (or "Out of string space" for an oversized value), never anything else. Values the reader
// gives are written back out, quoted and plain, and must read back the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "menu/parameter_file.h"
#include "system/failure.h"
#include "system/text.h"

namespace zolmar {
namespace {

void CheckValues(const ParameterFile& parameters) {
  for (const Text* value : {&parameters.port, &parameters.receive_path, &parameters.path_answer,
                            &parameters.home_directory, &parameters.receive_directory}) {
    FUZZ_CHECK(value->size() <= kMaxTextLength);
    FUZZ_CHECK(value->find('\0') == Text::npos);
  }
  FUZZ_CHECK(parameters.copy_mode == (parameters.path_answer == "NO"));
}

// Keeps the bytes that a quoted value can hold whatever the rest of the file is: ASCII without
// the quote, 00h and 1Ah.
Text Quotable(const Text& value) {
  Text kept;
  for (char c : value) {
    auto byte = static_cast<std::uint8_t>(c);
    if (byte >= 0x01 && byte < 0x80 && c != '"' && c != '\x1a') kept += c;
  }
  return kept;
}

// A value that reads back unchanged without quotes: no separators or line ends inside, nothing
// trimmed at either end, no quote in front.
bool PlainWritable(const Text& value) {
  if (value.empty()) return true;
  if (value.find_first_of(",\r\n") != Text::npos) return false;
  if (value.front() == ' ' || value.front() == '\t' || value.front() == '"') return false;
  return value.back() != ' ';
}

void CheckRoundTrip(const ParameterFile& read) {
  ParameterFile quoted_values{Quotable(read.port), Quotable(read.receive_path),
                              Quotable(read.path_answer), Quotable(read.home_directory),
                              Quotable(read.receive_directory)};
  const Text* values[] = {&quoted_values.port, &quoted_values.receive_path,
                          &quoted_values.path_answer, &quoted_values.home_directory,
                          &quoted_values.receive_directory};
  std::string quoted_file;
  std::string plain_file;
  bool plain_possible = true;
  for (const Text* value : values) {
    quoted_file += "\"" + *value + "\"\r\n";
    plain_file += *value + "\r\n";
    plain_possible = plain_possible && PlainWritable(*value);
  }
  for (const std::string* file : {&quoted_file, plain_possible ? &plain_file : nullptr}) {
    if (file == nullptr) continue;
    ParameterFile again = ParseParameterFile(*file);
    FUZZ_CHECK(again.port == quoted_values.port);
    FUZZ_CHECK(again.receive_path == quoted_values.receive_path);
    FUZZ_CHECK(again.path_answer == quoted_values.path_answer);
    FUZZ_CHECK(again.home_directory == quoted_values.home_directory);
    FUZZ_CHECK(again.receive_directory == quoted_values.receive_directory);
    FUZZ_CHECK(again.copy_mode == (quoted_values.path_answer == "NO"));
  }
}

}  // namespace
}  // namespace zolmar

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zolmar;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ParameterFile parameters;
  try {
    parameters = ParseParameterFile(bytes);
  } catch (const Failure& failure) {
    FUZZ_CHECK(failure.number() == kInputPastEndOfFile || failure.number() == kOutOfStringSpace);
    return 0;
  }
  CheckValues(parameters);
  CheckRoundTrip(parameters);
  return 0;
}
