// What a driver shows the user: its words, wrapped to fit an 80-column screen and ended with
// CR LF wherever the terminal may be raw, a progress line that it writes over once a second,
// and names from the far end with every control character made visible and harmless.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zolmar::drivers {

// The widest line a driver writes: one column short of the screen, so that no terminal wraps
// on its own.
inline constexpr std::size_t kLineWidth = 79;

// A name as it may be shown on a terminal: control characters (C0, DEL and C1) and bytes that
// are not UTF-8 become "?".
std::string Printable(std::string_view name);

// text in lines of at most width columns, broken between words (a word longer than a line is
// broken inside); the lines after the first begin with indent.
std::vector<std::string> WrapWords(std::string_view text, std::size_t width,
                                   std::string_view indent);

// "1.2 KiB/s" and the like: bytes per second in the unit that reads best.
std::string RateText(double bytes_per_second);

// "0:07", "12:34", "1:02:03".
std::string ElapsedText(double seconds);

// The progress line of one file: its name, the bytes so far (of the announced length), the rate
// and the time since the data began to flow; at most width columns (a long name is shortened).
std::string ProgressLine(std::string_view name, std::uint64_t bytes,
                         std::optional<std::uint64_t> length, double bytes_per_second,
                         double seconds, std::size_t width = kLineWidth);

// The regular file a program has open now: for reading (the offset it has read to) or for
// writing (the file's length). Read from /proc; nullopt when there is none.
struct FileInUse {
  std::string path;
  std::uint64_t bytes = 0;
};
std::optional<FileInUse> FindFileInUse(pid_t pid, bool writing);

// The words of one driver, on one descriptor (its standard error).
class Speaker {
 public:
  Speaker(std::string name, int fd);

  const std::string& name() const { return name_; }
  // Whether the words go to a terminal (a progress line is shown only there).
  bool terminal() const { return terminal_; }

  // "NAME: text", wrapped, every line ended with CR LF on a terminal (a raw one moves no
  // cursor back on a line feed), LF elsewhere.
  void Say(std::string_view text);
  // Writes over the progress line.
  void Progress(std::string_view line);
  // Clears the progress line, if one is shown.
  void EndProgress();
  // Writes text as it is, for a prompt.
  void Write(std::string_view text);

 private:
  std::string name_;
  int fd_;
  bool terminal_;
  std::size_t progress_width_ = 0;  // columns of the progress line shown, 0 when none
};

}  // namespace zolmar::drivers
