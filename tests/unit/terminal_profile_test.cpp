// Terminal types: compiled terminfo entries read as the terminfo library reads them, where the
// database is looked for, and the profile each kind of entry gives.
#include "console/terminal_profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "console/terminfo.h"

namespace zolmar {
namespace {

// Builds a compiled entry, legacy or with 32-bit numbers, with an extended section when it has
// extended capabilities: the writer's side of the format the reader takes.
struct EntryBuilder {
  // The names field, with aliases parted by '|'.
  std::string names = "test|a test terminal";
  // True writes every number in 32 bits, and the magic number changes to match.
  bool wide = false;
  // Only the highest index matters for the count; a listed flag is written set even if its value
  // is false.
  std::map<int, bool> flags;            // by standard index
  std::map<int, std::int32_t> numbers;  // by standard index
  std::map<int, std::string> strings;   // by standard index
  std::vector<std::string> extended_flags;
  std::vector<std::pair<std::string, std::int32_t>> extended_numbers;
  std::vector<std::pair<std::string, std::string>> extended_strings;

  // Writes a 16-bit little-endian value; -1 comes out as two 0xFF bytes, the format's mark for an
  // absent value.
  static void Short(std::string& out, int value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
  }
  // A 32-bit value written in two 16-bit halves, low half first, when wide is set.
  void Number(std::string& out, std::int32_t value) const {
    Short(out, value & 0xFFFF);
    if (wide) Short(out, (value >> 16) & 0xFFFF);
  }
  // The count of a section is its highest index plus one. The gaps are filled with an unset flag,
  // a number of -1 or a string offset of -1.
  static int Count(const auto& map) { return map.empty() ? 0 : map.rbegin()->first + 1; }

  std::string Build() const {
    std::string out;
    // 0432 (octal) is the legacy magic and 01036 the one for 32-bit numbers.
    Short(out, wide ? 01036 : 0432);
    std::string table;
    // Offsets start at -1 so that an index with no string is written as absent.
    std::vector<int> offsets(static_cast<std::size_t>(Count(strings)), -1);
    for (const auto& [index, value] : strings) {
      offsets[static_cast<std::size_t>(index)] = static_cast<int>(table.size());
      table += value + '\0';
    }
    // Header: the names' size including their NUL, the three counts, and the string table's size
    // in bytes.
    Short(out, static_cast<int>(names.size() + 1));
    Short(out, Count(flags));
    Short(out, Count(numbers));
    Short(out, Count(strings));
    Short(out, static_cast<int>(table.size()));
    out += names + '\0';
    for (int i = 0; i < Count(flags); ++i) out += flags.count(i) ? '\1' : '\0';
    // The numbers must start at an even offset, so a pad byte follows an odd-length
    // names-and-flags part.
    if (out.size() % 2) out += '\0';
    for (int i = 0; i < Count(numbers); ++i) Number(out, numbers.count(i) ? numbers.at(i) : -1);
    for (int offset : offsets) Short(out, offset);
    out += table;
    std::size_t count = extended_flags.size() + extended_numbers.size() + extended_strings.size();
    // With no extended capabilities the entry ends at the string table.
    if (count == 0) return out;
    // The extended header, too, starts at an even offset.
    if (out.size() % 2) out += '\0';
    std::string values;
    std::string names_part;
    std::vector<int> value_offsets;
    std::vector<int> name_offsets;
    // Names are stored in declaration order, flags then numbers then strings, and each gets an
    // offset into the name table.
    auto name = [&](const std::string& n) {
      name_offsets.push_back(static_cast<int>(names_part.size()));
      names_part += n + '\0';
    };
    for (const auto& n : extended_flags) name(n);
    for (const auto& [n, value] : extended_numbers) name(n);
    for (const auto& [n, value] : extended_strings) {
      name(n);
      value_offsets.push_back(static_cast<int>(values.size()));
      values += value + '\0';
    }
    Short(out, static_cast<int>(extended_flags.size()));
    Short(out, static_cast<int>(extended_numbers.size()));
    Short(out, static_cast<int>(extended_strings.size()));
    // The fourth field counts every offset in the extended part: one per string value plus one per
    // name.
    Short(out, static_cast<int>(extended_strings.size() + count));
    Short(out, static_cast<int>(values.size() + names_part.size()));
    // Extended flags are always written as set, because the builder only lists true ones.
    for (std::size_t i = 0; i < extended_flags.size(); ++i) out += '\1';
    if (extended_flags.size() % 2) out += '\0';
    for (const auto& [n, value] : extended_numbers) Number(out, value);
    for (int offset : value_offsets) Short(out, offset);
    for (int offset : name_offsets) Short(out, offset);
    // The string values come first and the names after them, so name offsets are counted from the
    // start of the names.
    return out + values + names_part;
  }
};

// Indexes in the standard order of the flag, number and string lists. kBce and kSmcup share 28 but
// index different lists.
constexpr int kBce = 28;
constexpr int kColours = 13;
constexpr int kSmcup = 28;
constexpr int kCnorm = 16;
constexpr int kSmkx = 89;

// Both number sizes must give the same capabilities. 0x1000000 only fits in the 32-bit form, and
// flag 1 is read back as "am".
TEST(Terminfo, ReadsStandardAndExtendedCapabilitiesInBothNumberSizes) {
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "32-bit numbers" : "16-bit numbers");
    EntryBuilder builder;
    builder.wide = wide;
    builder.flags = {{1, true}, {kBce, true}};
    builder.numbers = {{kColours, wide ? 0x1000000 : 256}};
    builder.strings = {{kSmcup, "\x1b[?1049h"}, {kSmkx, "\x1b[?1h\x1b="}};
    builder.extended_flags = {"XT"};
    builder.extended_numbers = {{"U8", 1}};
    builder.extended_strings = {{"Cs", "\x1b]12;%p1%s\x07"}, {"Ss", "\x1b[%p1%d q"}};
    std::optional<TerminfoEntry> entry = ParseTerminfo(builder.Build());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->names, (std::vector<std::string>{"test", "a test terminal"}));
    EXPECT_TRUE(entry->Flag("am"));
    EXPECT_TRUE(entry->Flag("bce"));
    EXPECT_FALSE(entry->Flag("xenl"));
    EXPECT_EQ(entry->Number("colors"), wide ? 0x1000000 : 256);
    EXPECT_EQ(entry->String("smcup"), "\x1b[?1049h");
    EXPECT_EQ(entry->String("smkx"), "\x1b[?1h\x1b=");
    EXPECT_FALSE(entry->String("rmcup"));
    EXPECT_TRUE(entry->Flag("XT"));
    EXPECT_EQ(entry->Number("U8"), 1);
    EXPECT_EQ(entry->String("Cs"), "\x1b]12;%p1%s\x07");
    EXPECT_EQ(entry->String("Ss"), "\x1b[%p1%d q");
  }
}

TEST(Terminfo, RefusesWhatIsNoEntryAndDropsWhatDoesNotHoldTogether) {
  EntryBuilder builder;
  builder.strings = {{kSmcup, "\x1b[?1049h"}};
  builder.extended_strings = {{"Ss", "\x1b[%p1%d q"}};
  std::string whole = builder.Build();
  EXPECT_FALSE(ParseTerminfo(""));
  EXPECT_FALSE(ParseTerminfo("\x1a\x01"));
  EXPECT_FALSE(ParseTerminfo("#!/bin/sh\nexit 0\n")) << "wrong magic";
  // Cut inside the standard part: no entry; cut inside the extended part: the standard part.
  std::size_t standard_end = whole.find("\x1b[?1049h") + std::strlen("\x1b[?1049h") + 1;
  // Dropping that NUL leaves the standard part incomplete, so no entry at all.
  EXPECT_FALSE(ParseTerminfo(std::string_view(whole).substr(0, standard_end - 1)));
  // Each cut from there on keeps the standard part and loses the extended string, so a partial
  // extended part is dropped as a whole.
  for (std::size_t cut = standard_end; cut < whole.size(); ++cut) {
    std::optional<TerminfoEntry> entry = ParseTerminfo(std::string_view(whole).substr(0, cut));
    ASSERT_TRUE(entry) << cut;
    EXPECT_EQ(entry->String("smcup"), "\x1b[?1049h");
    EXPECT_FALSE(entry->String("Ss")) << cut;
  }
  // An offset outside the table, and a string without its end, are absent.
  std::string broken = whole;
  std::size_t table = whole.find("\x1b[?1049h");
  // The two bytes before the table are the last string offset. Its low byte becomes 0x7f, which is
  // 127, far past the nine-byte table.
  broken[table - 2] = '\x7f';  // the offset of the last standard string
  EXPECT_FALSE(ParseTerminfo(broken)->String("smcup"));
}

TEST(Terminfo, LooksWhereTheTerminfoLibraryLooks) {
  // With no TERMINFO, HOME or TERMINFO_DIRS the three system directories are searched, in this
  // order.
  EXPECT_EQ(TerminfoDirectories("", "", ""),
            (std::vector<std::string>{"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}));
  // Order: TERMINFO, then HOME's .terminfo, then TERMINFO_DIRS, where an empty element stands for
  // the system directories.
  EXPECT_EQ(TerminfoDirectories("/t", "/home/u", "/a::/b"),
            (std::vector<std::string>{"/t", "/home/u/.terminfo", "/a", "/etc/terminfo",
                                      "/lib/terminfo", "/usr/share/terminfo", "/b"}));
  // Each directory is tried under the name's first letter and under that letter's two-digit hex
  // code.
  EXPECT_EQ(TerminfoCandidates("/d", "xterm"),
            (std::vector<std::string>{"/d/x/xterm", "/d/78/xterm"}));
  // Names that are empty, hidden, or that could climb out of the directory give no candidates.
  for (const char* name : {"", ".", "..", "../../etc/passwd", "x/../../y", ".hidden"}) {
    EXPECT_TRUE(TerminfoCandidates("/d", name).empty()) << name;
  }

  // An entry of one's own under TERMINFO comes before the system's.
  char pattern[] = "/tmp/terminfo-test-XXXXXX";
  ASSERT_TRUE(::mkdtemp(pattern));
  std::string directory = pattern;
  ::mkdir((directory + "/v").c_str(), 0755);
  EntryBuilder builder;
  builder.names = "vt102|mine";
  builder.extended_strings = {{"Ss", "\x1b[%p1%d q"}};
  std::ofstream(directory + "/v/vt102", std::ios::binary) << builder.Build();
  // An own entry under TERMINFO is found before any system entry of the same name.
  std::optional<TerminfoEntry> entry =
      LoadTerminfo("vt102", TerminfoDirectories(directory, "", ""));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->names.back(), "mine");
  EXPECT_FALSE(LoadTerminfo("no-such-terminal", TerminfoDirectories(directory, "", "")));
  std::remove((directory + "/v/vt102").c_str());
  ::rmdir((directory + "/v").c_str());
  ::rmdir(directory.c_str());
}

TEST(TerminalProfile, TheXtermFamilyGetsWhatItsEntryListsAndEveryOtherTypeTheSafeSet) {
  // Parses the built entry and hands it to the profile, failing hard if the entry does not parse.
  auto profile = [](TerminalEnvironment environment, const EntryBuilder& builder) {
    TerminfoEntry entry = *ParseTerminfo(builder.Build());
    return TerminalProfileFor(environment, &entry);
  };
  EntryBuilder xterm;
  xterm.flags = {{kBce, true}};
  xterm.numbers = {{kColours, 8}};
  xterm.strings = {
      {kSmcup, "\x1b[?1049h"}, {kSmkx, "\x1b[?1h\x1b="}, {kCnorm, "\x1b[?12l\x1b[?25h"}};
  xterm.extended_flags = {"XT"};
  xterm.extended_strings = {{"Cr", "\x1b]112\x07"}, {"Cs", "x"}, {"Ss", "\x1b[%p1%d q"}};
  EntryBuilder vt102;
  vt102.strings = {{kSmkx, "\x1b[?1h\x1b="}};
  EntryBuilder multiplexer;  // an alternate screen of xterm's kind, nothing else
  multiplexer.strings = {{kSmcup, "\x1b[?1049h"}};

  // The third and fourth fields are the VTE-kind and mlterm switches, as the later cases use them.
  TerminalProfile rich = profile({"xterm", "", false, false}, xterm);
  // The entry lists 8 colours, yet the xterm family gets sixteen.
  EXPECT_EQ(rich.palette, Palette::kSixteen);
  EXPECT_TRUE(rich.cursor_shapes && rich.cursor_colour && rich.meta_sends_escape);
  EXPECT_TRUE(rich.alternate_screen && rich.xterm_modes && rich.blink_reset);
  EXPECT_TRUE(rich.keypad_transmit && rich.background_erase);
  EXPECT_FALSE(rich.absolute_moves);

  xterm.numbers = {{kColours, 256}};
  EXPECT_EQ(profile({"x", "", false, false}, xterm).palette, Palette::k256);
  // A COLORTERM of truecolor, or an extended RGB flag, raises the palette above the entry's 256.
  EXPECT_EQ(profile({"x", "truecolor", false, false}, xterm).palette, Palette::kTrueColour);
  xterm.extended_flags = {"RGB", "XT"};
  EXPECT_EQ(profile({"x", "", false, false}, xterm).palette, Palette::kTrueColour);
  // VTE and kitty draw a better cursor than one in a colour of the program's; mlterm takes no
  // colour and draws an underline in its own.
  TerminalProfile vte = profile({"xterm", "", true, false}, xterm);
  EXPECT_FALSE(vte.cursor_colour);
  EXPECT_TRUE(vte.cursor_shapes);
  TerminalProfile mlterm = profile({"xterm", "", false, true}, xterm);
  EXPECT_FALSE(mlterm.cursor_colour || mlterm.cursor_shapes);
  // A colour that cannot be put back is not set.
  xterm.extended_strings = {{"Cs", "x"}, {"Ss", "\x1b[%p1%d q"}};
  // Without a Cr string to restore the cursor colour, Cs is not used.
  EXPECT_FALSE(profile({"x", "", false, false}, xterm).cursor_colour);

  // screen with only an alternate screen gets sixteen colours and the alternate screen. Cursor
  // shapes, cursor colour and escape-sending meta stay off, and an escape is sent before the key.
  TerminalProfile screen = profile({"screen", "", false, false}, multiplexer);
  EXPECT_EQ(screen.palette, Palette::kSixteen);
  EXPECT_FALSE(screen.cursor_shapes || screen.cursor_colour || screen.meta_sends_escape);
  EXPECT_TRUE(screen.alternate_screen);
  EXPECT_EQ(screen.joined_escape, JoinedEscape::kEscThenKey);

  // Serial logins and unknown types, even where COLORTERM asks for more.
  struct Case {
    const char* name;
    const TerminfoEntry* entry;
    bool keypad;
  };
  TerminfoEntry vt102_entry = *ParseTerminfo(vt102.Build());
  // A known non-xterm entry and a missing entry both get the eight-colour set with absolute moves.
  // Keypad transmit comes only from an entry that lists smkx.
  for (const Case& c : {Case{"vt102", &vt102_entry, true}, Case{"unknown", nullptr, false}}) {
    SCOPED_TRACE(c.name);
    TerminalProfile safe = TerminalProfileFor({c.name, "truecolor", false, false}, c.entry);
    EXPECT_EQ(safe.palette, Palette::kEight);
    EXPECT_FALSE(safe.cursor_shapes || safe.cursor_colour || safe.meta_sends_escape ||
                 safe.alternate_screen || safe.xterm_modes || safe.blink_reset ||
                 safe.background_erase);
    EXPECT_TRUE(safe.absolute_moves);
    EXPECT_EQ(safe.keypad_transmit, c.keypad);
  }
}

// Sets the real process environment and reads the system's terminfo database, so xterm-256color
// must be installed there. The variables are left cleared, not restored.
TEST(TerminalProfile, ComesFromTheEnvironmentAndTheSystemsDatabase) {
  ::setenv("TERM", "xterm-256color", 1);
  ::unsetenv("COLORTERM");
  ::unsetenv("VTE_VERSION");
  EXPECT_EQ(TerminalProfileFromEnvironment().palette, Palette::k256);
  ::setenv("TERM", "vt102", 1);
  ::setenv("COLORTERM", "truecolor", 1);
  EXPECT_EQ(TerminalProfileFromEnvironment().palette, Palette::kEight);
  ::unsetenv("TERM");
  ::unsetenv("COLORTERM");
  EXPECT_EQ(TerminalProfileFromEnvironment().palette, Palette::kEight);
}

}  // namespace
}  // namespace zolmar
