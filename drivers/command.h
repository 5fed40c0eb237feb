// What a driver's command line asks for, taken apart before anything touches a line: the
// command lines the menus build for dsz and superk, and the words of the drivers that have no
// protocol here.
#pragma once

#include <termios.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zolmar::drivers {

// A command line this driver cannot use; the message says why.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Protocol { kZmodem, kYmodem, kKermit };

// The driver words whose protocol has no implementation on Linux: they say so and end.
inline constexpr std::string_view kDriversWithoutProtocol[] = {"jmodem", "lynx", "mlink16",
                                                               "cmodem"};

struct TransferRequest {
  Protocol protocol = Protocol::kZmodem;
  bool send = false;
  std::string port;                // as written: a number, COMn, a path or "tty"
  std::optional<unsigned> rate;    // bit/s, when the command line carries one
  bool resume = false;             // rz -r: complete files that are partly there
  bool long_packets = false;       // superk j
  bool single_file = false;        // superk ss: one file, never several
  std::string directory;           // a receive's folder as written; empty: the current one
  std::string receive_as;          // superk rs: the name the one file is stored under
  std::vector<std::string> files;  // a send's file words as written
};

// dsz port P rz [-r] [DIR] | rb [-g] [DIR] | sz FILE... | sb FILE...
TransferRequest ParseDsz(const std::vector<std::string>& arguments);

// superk pPORT sRATE m ss|rs|ssb|rsb|sjb|rjb f [FILE... | DIR | DIR+NAME]
TransferRequest ParseSuperk(const std::vector<std::string>& arguments);

// The device a port names: a number n (or COMn) is /dev/ttyS<n-1>, a path is itself, "tty" is
// the controlling terminal /dev/tty.
std::string PortDevice(std::string_view port);

// The rates a line can run at, each with its termios speed constant.
struct LineRate {
  unsigned bits_per_second;
  speed_t speed;
};

// The termios speed constant of a rate in bit/s; nullopt for a rate a line cannot take.
std::optional<speed_t> SpeedOfRate(unsigned rate);

// The rate in bit/s of a termios speed constant; nullopt for one without a rate (B0).
std::optional<unsigned> RateOfSpeed(speed_t speed);

}  // namespace zolmar::drivers
