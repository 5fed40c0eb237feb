#include "setup/menu_lines.h"

#include <algorithm>
#include <map>

#include "console/screen.h"
#include "console/screen_image.h"
#include "drivers/command.h"
#include "menu/menus.h"
#include "menu/session.h"
#include "system/command_runner.h"
#include "system/cp437.h"
#include "system/names.h"

namespace zolmar::setup {
namespace {

// The keys of the way to a menu, then at every poll a typed name and Enter (which no menu
// takes), a few times, then the end of input: a menu ends the run there, a prompt gets its
// answer.
class PlayedKeyboard : public Keyboard {
 public:
  explicit PlayedKeyboard(std::string keys) : keys_(std::move(keys)) {}
  KeyPoll PollKey() override {
    // The way's keys come first, one per poll.
    if (next_ < keys_.size()) return KeyPoll::Key(KeyText(1, keys_[next_++]));
    if (answers_ >= kAnswerKeys) return KeyPoll::Ended();
    // Once the way is typed, even counts of answers_ (0, 2, 4, 6) give the typed mark and odd ones
    // give Enter; after eight such polls the keyboard reports the end of input.
    return KeyPoll::Key(answers_++ % 2 == 0 ? KeyText(1, kTypedMark) : KeyText("\r"));
  }
  void WaitForInput() override {}
  void DiscardTypeAhead() override {}

 private:
  static constexpr int kAnswerKeys = 8;  // four answers: more than any way through asks
  std::string keys_;
  std::size_t next_ = 0;
  int answers_ = 0;
};

// param.dat with the marks as its values, an empty image for every screen (whose names are
// kept: a new one shown means a new menu), and every directory there.
class MarkedFileSystem : public FileSystem {
 public:
  // The lines are, in order, the port, the receive path, NO in copy mode or YES otherwise, the
  // home directory and the receive directory, each ended by CR LF.
  explicit MarkedFileSystem(bool copy_mode)
      : parameters_(std::string{kPortMark} + "\r\n" + kReceivePathMark + "\r\n" +
                    (copy_mode ? "NO" : "YES") + "\r\n" + kHomeDirectoryMark + "\r\n" +
                    kReceiveDirectoryMark + "\r\n") {}
  std::string ReadFile(std::string_view name, std::size_t, ErrorNumber,
                       std::source_location) override {
    // Any other file read counts as a screen shown, a repeat included, so the list's length grows
    // with every showing; Explore compares that length.
    if (EqualsIgnoringCase(name, kParameterFileName)) return parameters_;
    screens_shown.emplace_back(name);
    return MakeScreenImage("");
  }
  void ChangeDirectory(std::string_view, std::source_location) override {}
  void DeleteFile(std::string_view, std::source_location) override {}
  // Every directory exists, with a default identity.
  std::optional<DirectoryIdentity> IdentifyDirectory(std::string_view) override {
    return DirectoryIdentity{};
  }
  std::optional<FileSnapshot> SnapshotFile(std::string_view, FileLookup) override {
    return std::nullopt;
  }

  std::vector<std::string> screens_shown;

 private:
  std::string parameters_;
};

class RecordingRunner : public CommandRunner {
 public:
  void Run(std::string_view line, std::source_location) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

struct Outcome {
  std::vector<std::string> screens_shown;
  std::vector<std::string> lines;
};

Outcome Play(bool copy_mode, const std::string& keys) {
  Screen screen;
  PlayedKeyboard keyboard(keys);
  MarkedFileSystem file_system(copy_mode);
  RecordingRunner runner;
  Session session{screen, keyboard, file_system, runner, {}};
  // Lines recorded before a Failure or a Break are still returned.
  try {
    StartRun(session);
  } catch (const Failure&) {
    // A way that fails (none does with these values) has run what it ran.
  } catch (const Break&) {
  }
  return {std::move(file_system.screens_shown), std::move(runner.lines)};
}

// Every key a menu could list: the printable characters and Esc, Esc last so that a key that
// opens the same menu is found first.
std::string MenuKeys() {
  std::string keys;
  // The 94 printable characters from '!' to '~', less the typed mark.
  for (char c = '!'; c <= '~'; ++c) {
    if (c != kTypedMark) keys += c;
  }
  return keys + std::string(kEsc);
}

constexpr int kMaxMenuDepth = 4;

void NoteScreens(const std::vector<std::string>& shown, std::vector<std::string>& screens) {
  for (const std::string& name : shown) {
    // Keeps only the first showing of each name, in the order first seen.
    if (std::find(screens.begin(), screens.end(), name) == screens.end()) screens.push_back(name);
  }
}

// A key that runs commands ends a way; one that shows another screen opens a menu to explore.
void Explore(bool copy_mode, const std::string& way, std::size_t screens_shown, int depth,
             MenuMap& map) {
  for (char key : MenuKeys()) {
    std::string keys = way + key;
    Outcome outcome = Play(copy_mode, keys);
    NoteScreens(outcome.screens_shown, map.screens);
    // Rows are kept by their set of lines: a later way that runs the same lines adds nothing, so
    // each row keeps the first keys found, and Esc, tried last, only where no other key got there.
    if (!outcome.lines.empty()) {
      bool known = std::any_of(map.rows.begin(), map.rows.end(),
                               [&](const MenuRow& row) { return row.lines == outcome.lines; });
      if (!known) map.rows.push_back({keys, std::move(outcome.lines)});
    } else if (outcome.screens_shown.size() > screens_shown && depth < kMaxMenuDepth) {
      Explore(copy_mode, keys, outcome.screens_shown.size(), depth + 1, map);
    }
  }
}

std::string Plural(long count, std::string_view word) {
  // Plural(1, "byte") gives "1 byte"; Plural(3, "byte") gives "3 bytes".
  return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
}

}  // namespace

MenuMap PlayMenus(bool copy_mode) {
  MenuMap map;
  Outcome start = Play(copy_mode, "");
  NoteScreens(start.screens_shown, map.screens);
  Explore(copy_mode, "", start.screens_shown.size(), 1, map);
  return map;
}

bool HasImplementation(const MenuRow& row) {
  for (const std::string& line : row.lines) {
    // The first word runs up to the first space, or is the whole line when it has none; a row with
    // any line starting with a driver from kDriversWithoutProtocol counts as having no
    // implementation.
    std::string_view word = std::string_view(line).substr(0, line.find(' '));
    for (std::string_view driver : drivers::kDriversWithoutProtocol) {
      if (word == driver) return false;
    }
  }
  return true;
}

bool HasTypedNames(const std::string& line) { return HoldsValue(line, kTypedMark); }

bool HoldsValue(const std::string& line, char mark) { return line.find(mark) != std::string::npos; }

Text FillLine(const std::string& line, const ParameterFile& values) {
  Text filled;
  for (char c : line) {
    switch (c) {
      case kPortMark:
        filled += values.port;
        break;
      case kReceivePathMark:
        filled += values.receive_path;
        break;
      case kHomeDirectoryMark:
        filled += values.home_directory;
        break;
      case kReceiveDirectoryMark:
        filled += values.receive_directory;
        break;
      // The typed names are left out: callers add what they need for them.
      case kTypedMark:
        break;
      default:
        filled += c;
    }
  }
  return filled;
}

std::string KeysText(const std::string& keys) {
  std::string text;
  for (char key : keys) {
    if (!text.empty()) text += ' ';
    // Keys are joined by spaces with Esc spelled out, so "a" then Esc reads "a Esc".
    text += key == kEsc[0] ? std::string("Esc") : std::string(1, key);
  }
  return text;
}

std::vector<std::string> LineLengthProblems(const std::vector<MenuRow>& rows,
                                            const ParameterFile& values, const ValueNames& names) {
  struct TooLong {
    std::string keys;
    Text line;
    std::size_t length = 0;
    bool typed = false;
    long excess = 0;
    long lines = 0;
  };
  // By the values a line holds: those are what must be shortened.
  std::vector<std::pair<std::string, TooLong>> groups;
  for (const MenuRow& row : rows) {
    if (!HasImplementation(row)) continue;
    for (const std::string& line : row.lines) {
      Text filled = FillLine(line, values);
      bool typed = HasTypedNames(line);
      // A line with typed names needs at least one byte after the filled line, so a line filling
      // the limit exactly with typed names is still one over.
      long excess =
          static_cast<long>(filled.size() + (typed ? 1 : 0)) - static_cast<long>(kMaxCommandLength);
      if (excess <= 0) continue;
      // An empty value is nothing to shorten.
      std::string marks;
      // Marks are gathered in this fixed order, so lines holding the same non-empty values fall
      // into one group whatever order they hold them in.
      for (char mark : {kPortMark, kReceivePathMark, kHomeDirectoryMark, kReceiveDirectoryMark}) {
        if (HoldsValue(line, mark) && !FillLine(std::string{mark}, values).empty()) marks += mark;
      }
      auto group = std::find_if(groups.begin(), groups.end(),
                                [&](const auto& entry) { return entry.first == marks; });
      if (group == groups.end()) group = groups.insert(groups.end(), {marks, TooLong{}});
      TooLong& worst = group->second;
      // The count goes up before the worst line may be replaced, and the replacement carries the
      // count over; the first line of a group always replaces, since its excess is above the
      // group's zero.
      ++worst.lines;
      if (excess > worst.excess) {
        worst = {row.keys, filled, filled.size(), typed, excess, worst.lines};
      }
    }
  }
  std::vector<std::string> problems;
  for (const auto& [marks, worst] : groups) {
    std::vector<std::string> named;
    for (char mark : marks) {
      // A mark that is none of the first three is the receive directory.
      const std::string& name = mark == kPortMark            ? names.port
                                : mark == kReceivePathMark   ? names.receive_path
                                : mark == kHomeDirectoryMark ? names.home_directory
                                                             : names.receive_directory;
      // Two marks with the same name are named once.
      if (std::find(named.begin(), named.end(), name) == named.end()) named.push_back(name);
    }
    std::string who;
    for (std::size_t i = 0; i < named.size(); ++i) {
      // Joins one, two or three names as "a", "a and b", "a, b and c".
      who += (i == 0 ? "" : i + 1 == named.size() ? " and " : ", ") + named[i];
    }
    bool several = named.size() > 1;
    std::string problem = (who.empty() ? std::string("a command line") : who) +
                          (several ? " are" : " is") + " too long" + (several ? " together" : "") +
                          " for zolmar's command lines: " + KeysText(worst.keys) + " would run " +
                          Plural(static_cast<long>(worst.length), "byte") +
                          (worst.typed ? " before the typed names" : "") + " (" +
                          TextToUtf8(worst.line) + "), " +
                          (worst.typed ? "which leaves them no room in" : "over") + " the " +
                          std::to_string(kMaxCommandLength) + " bytes that zolmar runs";
    // The worst line is shown; the other lines of its group are only counted.
    if (worst.lines > 1) problem += " (" + Plural(worst.lines - 1, "more line") + " too)";
    // With no non-empty value in the line, no value can be named to shorten.
    if (!who.empty()) {
      problem += "; shorten " + std::string(several ? "them" : "it") + " by " +
                 Plural(worst.excess, "byte") + (several ? " together" : "") +
                 " (a symbolic link with a shorter name will do)";
    }
    problems.push_back(problem);
  }
  return problems;
}

TypedRoom LeastTypedRoom(const std::vector<MenuRow>& rows, const ParameterFile& values) {
  // Starts from the whole limit with no keys, which is what callers get when no line has typed
  // names; the first line with the smallest room wins, and the room may be negative.
  TypedRoom least{static_cast<long>(kMaxCommandLength), ""};
  for (const MenuRow& row : rows) {
    if (!HasImplementation(row)) continue;
    for (const std::string& line : row.lines) {
      if (!HasTypedNames(line)) continue;
      long room =
          static_cast<long>(kMaxCommandLength) - static_cast<long>(FillLine(line, values).size());
      if (room < least.bytes) least = {room, row.keys};
    }
  }
  return least;
}

}  // namespace zolmar::setup
