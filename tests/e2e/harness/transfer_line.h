// Real transfers over pseudo serial lines that socat makes, with programs no one here wrote on
// the far end (lrzsz, G-Kermit, C-Kermit, minicom), for the tests of the shipped drivers.
//
// ZOLMAR_TEST_ROOT, when set, names an unpacked package: the programs are taken from
// ROOT/usr/bin and the drivers from ROOT/usr/lib/zolmar/drivers instead of the build tree.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"

namespace zolmar::e2e {

// A far end's transfer: time enough on a loaded machine.
inline constexpr auto kTransferDeadline = 40s;

// Where the programs under test are: an unpacked package, or the build tree.
std::string ProgramDirectory();
std::string Zolmar();
std::string Driver(std::string_view name);

// Whether a program is installed in the system's folders.
bool Installed(std::string_view program);

#define SKIP_WITHOUT(...)                                                        \
  for (const char* program : {__VA_ARGS__}) {                                    \
    if (!::zolmar::e2e::Installed(program))                                      \
      GTEST_SKIP() << program << " is not installed (scripts/test installs it)"; \
  }

std::string RandomBytes(std::size_t size, unsigned seed);

// Text as words: every run of blanks and line ends is one blank (rows wrapped and indented by
// a driver read as one line).
std::string Words(std::string_view text);

// The lock file of a device in lock_dir.
std::string LockFileOf(const std::string& device, const std::string& lock_dir = "/run/lock");

// The far end of the line: socat makes a new pseudo terminal linked as `line` and, once the
// driver opens it, starts `command` (socat's EXEC syntax: words split at blanks, no shell; a
// script for anything more) in `directory`. lrzsz and G-Kermit talk to socat through pipes; a
// program that wants a terminal of its own gets one (own_terminal). Its PID is socat's: ending
// it ends everything under it. Its standard error goes to `log`.
class Peer {
 public:
  Peer(const std::string& line, const std::string& directory, const std::string& command,
       const std::string& log, bool own_terminal = false);
  ~Peer() { Stop(); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // The line is there once the peer listens.
  bool Listening() const;
  // The device behind the link.
  std::string Device() const;
  // Waits a while for the peer to end by itself (it ends when its program has), then ends it.
  void Stop(std::chrono::milliseconds grace = 0ms);

 private:
  std::string line_;
  pid_t pid_ = -1;
};

// Two ends of one pseudo serial line, linked as `near` and `far`: for a far end that opens its
// side itself, as a terminal program does. socat holds both and makes them; ending it ends both.
class LinePair {
 public:
  LinePair(const std::string& near, const std::string& far);
  ~LinePair();
  LinePair(const LinePair&) = delete;
  LinePair& operator=(const LinePair&) = delete;
  bool Ready() const;

 private:
  std::string near_, far_;
  pid_t pid_ = -1;
};

// An installation whose port is the line: param.dat names dir/line, with a DOS-style
// ReceivePath, the five screens, files to send, and the far end's folders remote/inbox and
// remote/outbox.
struct TransferInstallation {
  explicit TransferInstallation(std::size_t sample_size);

  RunOptions Options() const;

  // The transfer log (dir/transfers.log) a line each, split at its tabs.
  std::vector<std::vector<std::string>> Log() const;

  // Writes an executable script in the installation that runs `command` with sh in the far
  // end's folder; its path, for a Peer's command.
  std::string FarEndScript(std::string_view name, std::string_view command,
                           bool remote_sends) const;

  // Runs zolmar with a peer running `command` on the far end, types the keys (and the answer at
  // the file name prompt), reads what the driver said while it waits for Enter, and waits until
  // zolmar has ended. Returns the driver's words as Words() gives them.
  std::string Play(const std::string& command, bool remote_sends, std::string_view keys,
                   std::string_view answer = "", bool own_terminal = false,
                   const std::string& wrapper = "");

  TempDir dir;
  std::map<std::string, std::string> env;  // set over Options()'s environment
  std::string device;
  std::string output;  // everything zolmar's terminal got in the last Play
};

}  // namespace zolmar::e2e
