/*
 * Turns a failing operation into a thrown Failure, and that Failure into the text printed at the
 * end of the run. Fail records the caller's place. SiteOf folds that place into a segment and an
 * offset. FailureReport joins the message for the error number to that site written in hex.
 */
#include "system/failure.h"

#include <array>
#include <cstdio>

namespace zolmar {
namespace {

struct Message {
  ErrorNumber number;
  std::string_view text;
};

constexpr Message kMessageTable[] = {
    {kIllegalFunctionCall, "Illegal function call"},
    {kOutOfMemory, "Out of memory"},
    {kOutOfStringSpace, "Out of string space"},
    {kDeviceTimeout, "Device timeout"},
    {kDeviceFault, "Device fault"},
    {kOutOfPaper, "Out of paper"},
    {kFileNotFound, "File not found"},
    {kBadFileMode, "Bad file mode"},
    {kDeviceIoError, "Device I/O error"},
    {kInputPastEndOfFile, "Input past end of file"},
    {kDeviceUnavailable, "Device unavailable"},
    {kPermissionDenied, "Permission denied"},
    {kDiskNotReady, "Disk not ready"},
    {kDiskMediaError, "Disk-media error"},
    {kPathFileAccessError, "Path/File access error"},
    {kPathNotFound, "Path not found"},
};

constexpr std::string_view kModuleName = "ZOLMAR  ";  // the six letters filled to eight

// Gives four uppercase hex digits with leading zeros, so 42 gives "002A"; the fifth byte of the
// buffer holds the terminator that snprintf writes.
std::string Hex4(std::uint16_t value) {
  std::array<char, 5> digits{};
  std::snprintf(digits.data(), digits.size(), "%04X", static_cast<unsigned>(value));
  return std::string(digits.data(), 4);
}

}  // namespace

CallSite SiteOf(const std::source_location& where) {
  // The segment comes from the file's own name (not its directory), so that it stays the same
  // wherever the tree is built; the offset is the line.
  std::string_view file = where.file_name();
  if (auto slash = file.find_last_of('/'); slash != std::string_view::npos) {
    file.remove_prefix(slash + 1);
  }
  // Each byte is xored in and then multiplied, so one changed letter alters the whole hash; the
  // two 16-bit halves are then xored together to make the segment.
  std::uint32_t hash = 2166136261u;
  for (char c : file) {
    hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619u;
  }
  auto segment = static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFF));
  return {segment, static_cast<std::uint16_t>(where.line())};
}

void Fail(ErrorNumber number, std::source_location where) { throw Failure(number, SiteOf(where)); }

std::string_view MessageFor(ErrorNumber number) {
  for (const auto& m : kMessageTable) {
    if (m.number == number) return m.text;
  }
  return "Unprintable error";
}

std::string FailureReport(ErrorNumber number, CallSite site) {
  std::string report = "\r\n";
  report += MessageFor(number);
  report += " in ";
  report += "module ";
  report += kModuleName;
  report += " at address ";
  report += Hex4(site.segment);
  report += ':';
  report += Hex4(site.offset);
  report += "\r\n";
  return report;
}

}  // namespace zolmar
