// Failures: one report and the end of the run. An operation that fails never returns; it throws
// Failure, which main catches while the terminal guard is still alive.
#pragma once

#include <cstdint>
#include <exception>
#include <source_location>
#include <string>
#include <string_view>

namespace zolmar {

using ErrorNumber = int;

inline constexpr ErrorNumber kIllegalFunctionCall = 5;
inline constexpr ErrorNumber kOutOfMemory = 7;
inline constexpr ErrorNumber kOutOfStringSpace = 14;
inline constexpr ErrorNumber kDeviceTimeout = 24;
inline constexpr ErrorNumber kDeviceFault = 25;
inline constexpr ErrorNumber kOutOfPaper = 27;
inline constexpr ErrorNumber kFileNotFound = 53;
inline constexpr ErrorNumber kBadFileMode = 54;
inline constexpr ErrorNumber kDeviceIoError = 57;
inline constexpr ErrorNumber kInputPastEndOfFile = 62;
inline constexpr ErrorNumber kDeviceUnavailable = 68;
inline constexpr ErrorNumber kPermissionDenied = 70;
inline constexpr ErrorNumber kDiskNotReady = 71;
inline constexpr ErrorNumber kDiskMediaError = 72;
inline constexpr ErrorNumber kPathFileAccessError = 75;
inline constexpr ErrorNumber kPathNotFound = 76;

// Exit code after a break (Ctrl-C or Ctrl-Break during line input), as a shell reports SIGINT.
inline constexpr int kBreakExitCode = 130;

// The place in the program's own code from which a failing operation was called, printed as
// SSSS:OOOO: a segment for each source file and an offset for each line, stable between builds.
struct CallSite {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  friend bool operator==(const CallSite&, const CallSite&) = default;
};

CallSite SiteOf(const std::source_location& where);

class Failure : public std::exception {
 public:
  Failure(ErrorNumber number, CallSite site) : number_(number), site_(site) {}
  ErrorNumber number() const { return number_; }
  CallSite site() const { return site_; }
  const char* what() const noexcept override { return "zolmar failure"; }

 private:
  ErrorNumber number_;
  CallSite site_;
};

// Ctrl-C or Ctrl-Break typed during line input; the end of the run writes "*Break*".
class Break : public std::exception {
 public:
  const char* what() const noexcept override { return "zolmar break"; }
};

[[noreturn]] void Fail(ErrorNumber number,
                       std::source_location where = std::source_location::current());

// "Unprintable error" for a number without a message of its own.
std::string_view MessageFor(ErrorNumber number);

// The whole report: CR LF, message, " in ", "module ", the module name filled to eight
// characters, " at address ", SSSS:OOOO, CR LF.
std::string FailureReport(ErrorNumber number, CallSite site);

inline constexpr std::string_view kKeyPrompt = "Hit any key to return to system";
inline constexpr std::string_view kBreakText = "*Break*";

}  // namespace zolmar
