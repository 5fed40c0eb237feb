// End-to-end harness: runs the real programs in a pseudo-terminal of 80x25 and decodes what
// they draw with a terminal in memory (libvterm, which shares no code with the renderer); or runs
// them with standard input and output redirected to capture the exact bytes.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "harness/virtual_terminal.h"

namespace zolmar::e2e {

using namespace std::chrono_literals;

// The program NAME under test. When the environment variable ZOLMAR_TEST_ROOT names the root
// of an unpacked package, it is ROOT/usr/bin/NAME (an absolute path; the tests end at once with
// a message when it is not an executable there); otherwise the program built beside the tests.
const char* ProgramUnderTest(const char* name, const char* built);

inline const char* const kZolmar = ProgramUnderTest("zolmar", ZOLMAR_BINARY);
inline const char* const kZolmarShell = ProgramUnderTest("zolmar-shell", ZOLMAR_SHELL_BINARY);
inline const char* const kZolmarBsv = ProgramUnderTest("zolmar-bsv", ZOLMAR_BSV_BINARY);
inline const char* const kZolmarSetup = ProgramUnderTest("zolmar-setup", ZOLMAR_SETUP_BINARY);
inline constexpr const char* kSourceDir = ZOLMAR_SOURCE_DIR;

// A directory of its own for one test, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }
  // Writes a file (parents are made); mode as for chmod.
  void Write(std::string_view name, std::string_view bytes, mode_t mode = 0644) const;
  std::string Read(std::string_view name) const;
  bool Exists(std::string_view name) const;
  void MakeDirectory(std::string_view name) const;

 private:
  std::string path_;
};

struct RunOptions {
  std::string program = kZolmar;
  std::vector<std::string> args;
  std::string directory;  // working directory; the harness's own when empty
  // The environment, exactly (nothing else is inherited but sanitizer options).
  std::map<std::string, std::string> env = DefaultEnvironment();
  std::chrono::milliseconds timeout = 20s;  // the whole run; the child is killed after it
  int rows = 25;
  int columns = 80;
  bool as_nobody = false;  // the program runs as the user nobody (for checks that root passes)

  static std::map<std::string, std::string> DefaultEnvironment();
};

class PtySession {
 public:
  explicit PtySession(const RunOptions& options);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Sends bytes as typed keys.
  void Type(std::string_view bytes);
  // Presses a key of libvterm's keyboard (a VTermKey), sent as the terminal's modes make it
  // send (cursor-key and keypad modes), and pastes text as the terminal pastes it (bracketed
  // when the program asked for that).
  void PressKey(int vterm_key);
  void Paste(std::string_view text);
  // Closes the master side: the program's terminal hangs up.
  void HangUp();

  // Reads what the program draws until the condition holds or the deadline passes.
  bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds deadline = 5s);
  bool WaitForText(std::string_view utf8, std::chrono::milliseconds deadline = 5s);
  // Reads output for a while: for checks that something does not happen.
  void Settle(std::chrono::milliseconds quiet = 200ms);

  // What the terminal shows (see VirtualTerminal).
  std::string Row(int row) const { return terminal_.Row(row); }
  std::string RowText(int row) const { return terminal_.RowText(row); }
  std::string ScreenText() const { return terminal_.ScreenText(); }
  Cell CellAt(int row, int column) const { return terminal_.CellAt(row, column); }
  int cursor_row() const { return terminal_.cursor_row(); }
  int cursor_column() const { return terminal_.cursor_column(); }
  bool cursor_visible() const { return terminal_.cursor_visible(); }
  bool alternate_screen() const { return terminal_.alternate_screen(); }
  bool mouse_reporting() const { return terminal_.mouse_reporting(); }
  int bells() const { return terminal_.bells(); }
  const std::string& output() const { return output_; }

  // Waits for the program to end; its exit code, 128 + signal when a signal ended it, or -1
  // when it was still running at the deadline (it is killed then).
  int WaitForExit(std::chrono::milliseconds deadline = 10s);
  bool running();
  pid_t pid() const { return pid_; }
  void Signal(int signal_number);
  void Resize(int rows, int columns);

  // The terminal mode of the pseudo-terminal as the program sees it.
  termios Mode() const;

 private:
  bool Pump(std::chrono::milliseconds wait);

  int master_ = -1;
  pid_t pid_ = -1;
  int exit_code_ = -1;
  bool exited_ = false;
  bool eof_ = false;
  VirtualTerminal terminal_;
  std::string output_;
  std::chrono::steady_clock::time_point kill_at_;
};

struct RedirectedRun {
  int exit_code = -1;  // as WaitForExit
  std::string out;     // everything written to standard output
  std::string err;     // everything written to standard error
};

// Runs with standard input read from the bytes (a file) and standard output to a file; no
// terminal at all (the child has no controlling terminal).
RedirectedRun RunRedirected(const RunOptions& options, std::string_view input);

// A recording command interpreter: a script that appends "directory<TAB>line" to log_path for
// each command line it gets, then hands the line to zolmar-shell so that it really runs.
struct CommandRecord {
  std::string directory;
  std::string line;
  friend bool operator==(const CommandRecord&, const CommandRecord&) = default;
};
// `before` is shell code the interpreter runs after recording a line and before running it (a
// command that prints, waits, or leaves the terminal set).
std::string WriteRecordingInterpreter(const TempDir& dir, bool run_lines = true,
                                      std::string_view before = {});
std::vector<CommandRecord> ReadCommandLog(const TempDir& dir);
std::vector<std::string> ReadCommandLines(const TempDir& dir);

// A copy of zolmar-shell in the directory whose drivers are the stub drivers of its bin/ (the
// drivers beside zolmar-shell come before PATH); its path.
std::string StubDriverShell(const TempDir& dir);

// A stub driver on PATH: records its arguments and working directory in drivers.log.
void WriteStubDriver(const TempDir& dir, std::string_view name);

// stty -g of a terminal mode, for comparing modes.
std::string ModeString(const termios& mode);

// The mode a new pseudo-terminal starts with, as the program finds it.
std::string FreshMode();

}  // namespace zolmar::e2e
