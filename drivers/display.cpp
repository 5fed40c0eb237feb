/*
 * Prepares and writes what a driver shows on its standard error: names with control characters and
 * bytes that are not UTF-8 replaced by "?", text wrapped by columns counted one per UTF-8
 * character, rate and elapsed-time figures, and a progress line cut to a width. Speaker writes to
 * one descriptor and remembers how wide its last progress line was. Say and Write blank that line
 * before writing, and Progress pads a shorter line with spaces so it covers a longer one.
 * FindFileInUse reads a process's descriptors from /proc to find the regular file it reads or
 * writes and how far it has got.
 */
#include "drivers/display.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>

#include "system/write_all.h"

namespace zolmar::drivers {
namespace {

// The length of the UTF-8 sequence at text[i] when it is a valid one; 0 else.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  // The lead byte decides the length. Any byte below 0xC2 gives 0: ASCII, a continuation byte, or
  // 0xC0 or 0xC1, which lead only overlong two-byte forms.
  std::size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                       : lead >= 0xE0                 ? 3
                       : lead >= 0xC2 && lead <= 0xDF ? 2
                                                      : 0;
  // A sequence cut off by the end of the text is rejected.
  if (length == 0 || i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    // Each byte after the lead must have the form 10xxxxxx.
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  if (lead == 0xC2 && byte(i + 1) < 0xA0) return 0;   // U+0080-U+009F: C1
  if (lead == 0xE0 && byte(i + 1) < 0xA0) return 0;   // overlong
  if (lead == 0xED && byte(i + 1) >= 0xA0) return 0;  // surrogates
  if (lead == 0xF0 && byte(i + 1) < 0x90) return 0;   // overlong
  if (lead == 0xF4 && byte(i + 1) >= 0x90) return 0;  // beyond U+10FFFF
  return length;
}

// The columns a shown text takes: one per character (UTF-8 continuation bytes take none).
std::size_t Columns(std::string_view text) {
  // Counts the bytes that are not continuation bytes, so "é1" (C3 A9 31) takes 2 columns; a wide
  // character still counts as one.
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The first characters of text that fit in columns.
std::string_view TakeColumns(std::string_view text, std::size_t columns) {
  // Steps one character at a time, a lead byte plus its continuation bytes, and stops before the
  // character that would go past columns, so a character is never split; 0 columns gives an empty
  // view.
  std::size_t i = 0;
  std::size_t taken = 0;
  while (i < text.size()) {
    std::size_t next = i + 1;
    while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    if (taken + 1 > columns) break;
    ++taken;
    i = next;
  }
  return text.substr(0, i);
}

// Fixed-point output with the given number of decimals: 1.5 with 1 decimal gives "1.5".
std::string Number(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace

std::string Printable(std::string_view name) {
  std::string shown;
  // An ASCII control or DEL becomes one "?". A C2 byte followed by 0x80-0x9F gives one "?" for
  // both bytes. A valid sequence is copied whole. Any other byte gives one "?" and the walk moves
  // on by one, so a broken sequence of n bytes shows as up to n marks.
  for (std::size_t i = 0; i < name.size();) {
    auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x80) {
      shown += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
      ++i;
    } else if (c == 0xC2 && i + 1 < name.size() &&
               (static_cast<unsigned char>(name[i + 1]) & 0xE0) == 0x80) {
      shown += '?';  // U+0080-U+009F, the C1 controls
      i += 2;
    } else if (std::size_t length = Utf8Length(name, i)) {
      shown += name.substr(i, length);
      i += length;
    } else {
      shown += '?';
      ++i;
    }
  }
  return shown;
}

std::vector<std::string> WrapWords(std::string_view text, std::size_t width,
                                   std::string_view indent) {
  std::vector<std::string> lines;
  std::string line;
  // Only the first line has no indent. `begin` is the column count of the current line's own
  // prefix, and `fresh` means the line holds only that prefix so far.
  auto start_line = [&] { line = lines.empty() ? std::string() : std::string(indent); };
  start_line();
  std::size_t begin = lines.empty() ? 0 : indent.size();
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t space = text.find(' ', i);
    std::string_view word = text.substr(i, space == std::string_view::npos ? text.npos : space - i);
    i = space == std::string_view::npos ? text.size() : space + 1;
    // A run of spaces yields empty words, which are skipped, so the spacing of the text is not
    // kept.
    if (word.empty()) continue;
    bool fresh = Columns(line) == begin;
    // With width 10, the line "abcde" and the word "fghij" need 5+1+5=11 columns, so the word
    // starts a new line.
    if (!fresh && Columns(line) + 1 + Columns(word) > width) {
      lines.push_back(line);
      start_line();
      begin = indent.size();
      fresh = true;
    }
    if (!fresh) line += ' ';
    // A word longer than a whole line is broken where the line ends.
    while (Columns(line) + Columns(word) > width) {
      std::string_view part = TakeColumns(word, width - Columns(line));
      // When no column is left on a line, for example when the indent is as wide as width, the
      // loop stops so it cannot run forever, and the rest of the word goes on the line even though
      // it is too long.
      if (part.empty()) break;
      line += part;
      word.remove_prefix(part.size());
      lines.push_back(line);
      start_line();
      begin = indent.size();
    }
    line += word;
  }
  // The last line is kept when it holds more than its prefix; empty text still gives one empty
  // line, so the result is never empty.
  if (Columns(line) > begin || lines.empty()) lines.push_back(line);
  return lines;
}

std::string RateText(double bytes_per_second) {
  // The thresholds are powers of 1024: 1536 gives "1.5 KiB/s", 900 gives "900 bytes/s", and
  // 2621440 gives "2.5 MiB/s".
  if (bytes_per_second >= 1024.0 * 1024.0) {
    return Number(bytes_per_second / (1024.0 * 1024.0), 1) + " MiB/s";
  }
  if (bytes_per_second >= 1024.0) return Number(bytes_per_second / 1024.0, 1) + " KiB/s";
  return Number(bytes_per_second, 0) + " bytes/s";
}

std::string ElapsedText(double seconds) {
  // The fraction is dropped: 3723.9 gives "1:02:03" and 75 gives "1:15"; the hours field appears
  // only from one hour on.
  auto total = static_cast<long long>(seconds);
  long long hours = total / 3600;
  long long minutes = total / 60 % 60;
  char text[32];
  if (hours > 0) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", hours, minutes, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", minutes, total % 60);
  }
  return text;
}

std::string ProgressLine(std::string_view name, std::uint64_t bytes,
                         std::optional<std::uint64_t> length, double bytes_per_second,
                         double seconds, std::size_t width) {
  std::string figures = "  " + std::to_string(bytes);
  if (length) figures += " of " + std::to_string(*length);
  figures += " bytes  " + RateText(bytes_per_second) + "  " + ElapsedText(seconds);
  std::string shown = Printable(name);
  // The name gets what the figures and the two leading spaces leave. With width 79 and 40 columns
  // of figures, room is 37, so a 50-column name keeps its last 34 columns after "...".
  std::size_t room = width > Columns(figures) + 2 ? width - Columns(figures) - 2 : 0;
  if (Columns(shown) > room) {
    // The end of a long name says most: "...ng-name.bin".
    std::size_t keep = room > 3 ? room - 3 : 0;
    std::string_view tail = shown;
    // Drops one whole character at a time from the front, together with its continuation bytes,
    // until the tail fits.
    while (Columns(tail) > keep) {
      tail.remove_prefix(1);
      while (!tail.empty() && (static_cast<unsigned char>(tail.front()) & 0xC0) == 0x80) {
        tail.remove_prefix(1);
      }
    }
    // With room below 3, keep is 0 and the tail is empty, so the name disappears altogether.
    shown = std::string(room >= 3 ? "..." : "") + std::string(tail);
  }
  std::string line = "  " + shown + figures;
  // This final cut keeps the line within width even when the figures alone are wider.
  return std::string(TakeColumns(line, width));
}

std::optional<FileInUse> FindFileInUse(pid_t pid, bool writing) {
  std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(fd_dir.c_str());
  // A directory that cannot be opened, because the process is gone or access is refused, gives
  // nullopt.
  if (!dir) return std::nullopt;
  std::optional<FileInUse> found;
  while (dirent* entry = ::readdir(dir)) {
    std::string fd = entry->d_name;
    if (fd == "." || fd == "..") continue;
    struct stat info {};
    // stat follows each descriptor's link, so only descriptors open on regular files are kept, and
    // the file's size comes from here.
    if (::stat((fd_dir + "/" + fd).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    // flags (octal) and pos from fdinfo: the access mode says which way the file is used.
    std::ifstream fdinfo("/proc/" + std::to_string(pid) + "/fdinfo/" + fd);
    std::string key;
    std::uint64_t position = 0;
    unsigned long flags = 0;
    while (fdinfo >> key) {
      if (key == "pos:") {
        fdinfo >> position;
      } else if (key == "flags:") {
        fdinfo >> std::oct >> flags >> std::dec;
      }
    }
    // Any access mode other than read-only counts as writing. A writer is reported with the file's
    // current size, a reader with its descriptor's offset.
    bool opened_for_writing = (flags & O_ACCMODE) != O_RDONLY;
    if (opened_for_writing != writing) continue;
    char target[4096];
    // readlink adds no terminating NUL, so the string is built from the returned length.
    ssize_t length = ::readlink((fd_dir + "/" + fd).c_str(), target, sizeof target);
    if (length <= 0) continue;
    // Each match replaces the one before, so when several files qualify the last one read is
    // returned.
    found = FileInUse{std::string(target, static_cast<std::size_t>(length)),
                      writing ? static_cast<std::uint64_t>(info.st_size) : position};
  }
  ::closedir(dir);
  return found;
}

Speaker::Speaker(std::string name, int fd)
    : name_(std::move(name)), fd_(fd), terminal_(::isatty(fd) == 1) {}

void Speaker::Say(std::string_view text) {
  // Any progress line is cleared first, so the text does not land on the end of it.
  EndProgress();
  std::string out;
  // Every line after the first is indented by two spaces.
  for (const std::string& line : WrapWords(name_ + ": " + std::string(text), kLineWidth, "  ")) {
    out += line + (terminal_ ? "\r\n" : "\n");
  }
  WriteAll(fd_, out);
}

void Speaker::Progress(std::string_view line) {
  // On a non-terminal nothing is written and progress_width_ stays 0, so EndProgress writes
  // nothing there either.
  if (!terminal_) return;
  std::size_t columns = Columns(line);
  std::string out = "\r" + std::string(line);
  // The carriage return goes back to column 0, and spaces cover the rest of a longer earlier line:
  // a 45-column line over a 60-column one gets 15 spaces.
  if (columns < progress_width_) out += std::string(progress_width_ - columns, ' ');
  WriteAll(fd_, out);
  // Kept at 1 or more so that even an empty progress line counts as shown and is later cleared.
  progress_width_ = std::max(columns, std::size_t{1});
}

void Speaker::EndProgress() {
  if (progress_width_ == 0) return;
  // Blanks the line with spaces and returns to column 0, ready for the next text.
  WriteAll(fd_, "\r" + std::string(progress_width_, ' ') + "\r");
  progress_width_ = 0;
}

void Speaker::Write(std::string_view text) {
  EndProgress();
  // Writes the text unchanged and adds no line ending, so a prompt leaves the cursor after it.
  WriteAll(fd_, text);
}

}  // namespace zolmar::drivers
