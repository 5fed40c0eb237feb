#include "console/terminfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>

#include "system/file_descriptor.h"
#include "system/write_all.h"

// A compiled entry, all in little-endian order:
//
//   header     six 16-bit values: magic (0432, or 01036 for 32-bit numbers), the size of the
//              names, the number of booleans, of numbers, of strings, the size of the string table
//   names      "xterm-256color|xterm with 256 colors", ending in NUL
//   booleans   one byte each (1 set, 0 absent, -2 cancelled), then a byte to an even offset
//   numbers    16 or 32 bits each (-1 absent, -2 cancelled)
//   strings    16-bit offsets into the string table (-1 absent, -2 cancelled)
//   table      the strings, each ending in NUL
//
// An extended section may follow at an even offset: five 16-bit values (the numbers of booleans,
// numbers and strings, the number of offsets, the size of its table), the booleans (padded to an
// even count), the numbers, the offsets of the string values, then those of the names of every
// extended capability (booleans, numbers, strings in that order), and the table: the string values
// first, the names behind them, each part with offsets from its own start.

namespace zolmar {
namespace {

constexpr int kLegacyMagic = 0432;
constexpr int kWideMagic = 01036;
// The largest entry the terminfo library reads; larger files are not entries.
constexpr std::size_t kMaxEntrySize = 32768;

// The standard capabilities this program asks about, by their place in the entry.
struct StandardName {
  int index;
  const char* name;
};
constexpr StandardName kStandardFlags[] = {{1, "am"}, {4, "xenl"}, {28, "bce"}};
constexpr StandardName kStandardNumbers[] = {{13, "colors"}};
constexpr StandardName kStandardStrings[] = {
    {6, "el"},     {7, "ed"},     {13, "civis"}, {16, "cnorm"},  {20, "cvvis"},
    {28, "smcup"}, {40, "rmcup"}, {88, "rmkx"},  {89, "smkx"},   {151, "smam"},
    {152, "rmam"}, {294, "u7"},   {297, "op"},   {359, "setaf"}, {360, "setab"},
};

// Reads the bytes one value after the other; a read past the end marks the reader failed and
// gives 0 from then on.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  bool ok() const { return ok_; }
  std::size_t position() const { return position_; }
  std::size_t left() const { return ok_ ? bytes_.size() - position_ : 0; }

  int Short() {
    if (!Need(2)) return 0;
    auto low = static_cast<std::uint8_t>(bytes_[position_]);
    auto high = static_cast<std::uint8_t>(bytes_[position_ + 1]);
    position_ += 2;
    return static_cast<std::int16_t>(low | high << 8);
  }
  std::int32_t Long() {
    if (!Need(4)) return 0;
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
      value =
          value << 8 | static_cast<std::uint8_t>(bytes_[position_ + static_cast<std::size_t>(i)]);
    }
    position_ += 4;
    return static_cast<std::int32_t>(value);
  }
  std::string_view Take(std::size_t count) {
    if (!Need(count)) return {};
    std::string_view taken = bytes_.substr(position_, count);
    position_ += count;
    return taken;
  }
  void AlignEven() {
    if (position_ % 2 != 0) Take(1);
  }

 private:
  bool Need(std::size_t count) {
    if (!ok_ || bytes_.size() - position_ < count) ok_ = false;
    return ok_;
  }

  std::string_view bytes_;
  std::size_t position_ = 0;
  bool ok_ = true;
};

// The string at an offset of a table, or nullopt where the offset is not one (absent,
// cancelled, outside the table, or a string without its NUL).
std::optional<std::string_view> TableString(std::string_view table, int offset) {
  if (offset < 0 || static_cast<std::size_t>(offset) >= table.size()) return std::nullopt;
  std::string_view rest = table.substr(static_cast<std::size_t>(offset));
  std::size_t end = rest.find('\0');
  if (end == std::string_view::npos) return std::nullopt;
  return rest.substr(0, end);
}

template <std::size_t N>
const char* StandardNameAt(const StandardName (&names)[N], int index) {
  for (const StandardName& name : names) {
    if (name.index == index) return name.name;
  }
  return nullptr;
}

std::vector<std::string> SplitNames(std::string_view names) {
  std::vector<std::string> out;
  while (!names.empty()) {
    std::size_t bar = names.find('|');
    out.emplace_back(names.substr(0, bar));
    if (bar == std::string_view::npos) break;
    names.remove_prefix(bar + 1);
  }
  return out;
}

// The extended section at the reader's position, added to the entry when it holds together.
void ReadExtended(Reader& reader, bool wide, TerminfoEntry& entry) {
  int flag_count = reader.Short();
  int number_count = reader.Short();
  int string_count = reader.Short();
  int offset_count = reader.Short();
  int table_size = reader.Short();
  if (!reader.ok() || flag_count < 0 || number_count < 0 || string_count < 0 || table_size < 0 ||
      offset_count != string_count + flag_count + number_count + string_count) {
    return;
  }
  std::vector<bool> flags;
  for (int i = 0; i < flag_count; ++i) flags.push_back(reader.Take(1) == std::string_view("\1", 1));
  if (flag_count % 2 != 0) reader.Take(1);
  std::vector<std::int32_t> numbers;
  for (int i = 0; i < number_count; ++i) numbers.push_back(wide ? reader.Long() : reader.Short());
  std::vector<int> value_offsets;
  for (int i = 0; i < string_count; ++i) value_offsets.push_back(reader.Short());
  std::vector<int> name_offsets;
  for (int i = 0; i < flag_count + number_count + string_count; ++i) {
    name_offsets.push_back(reader.Short());
  }
  std::string_view table = reader.Take(static_cast<std::size_t>(table_size));
  if (!reader.ok()) return;

  // The names stand behind the last string value.
  std::size_t names_start = 0;
  for (int offset : value_offsets) {
    if (std::optional<std::string_view> value = TableString(table, offset)) {
      names_start = std::max(names_start, static_cast<std::size_t>(offset) + value->size() + 1);
    }
  }
  std::string_view names = table.substr(std::min(names_start, table.size()));
  auto name_of = [&](std::size_t index) { return TableString(names, name_offsets[index]); };

  std::size_t index = 0;
  for (bool set : flags) {
    std::optional<std::string_view> name = name_of(index++);
    if (set && name && !name->empty()) entry.flags.emplace(*name, true);
  }
  for (std::int32_t value : numbers) {
    std::optional<std::string_view> name = name_of(index++);
    if (value >= 0 && name && !name->empty()) entry.numbers.emplace(*name, value);
  }
  for (int offset : value_offsets) {
    std::optional<std::string_view> name = name_of(index++);
    std::optional<std::string_view> value = TableString(table, offset);
    if (value && name && !name->empty()) entry.strings.emplace(*name, *value);
  }
}

}  // namespace

std::optional<std::int32_t> TerminfoEntry::Number(std::string_view name) const {
  auto found = numbers.find(name);
  if (found == numbers.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string_view> TerminfoEntry::String(std::string_view name) const {
  auto found = strings.find(name);
  if (found == strings.end()) return std::nullopt;
  return found->second;
}

std::optional<TerminfoEntry> ParseTerminfo(std::string_view bytes) {
  Reader reader(bytes);
  int magic = reader.Short();
  if (magic != kLegacyMagic && magic != kWideMagic) return std::nullopt;
  bool wide = magic == kWideMagic;
  int names_size = reader.Short();
  int flag_count = reader.Short();
  int number_count = reader.Short();
  int string_count = reader.Short();
  int table_size = reader.Short();
  if (!reader.ok() || names_size < 0 || flag_count < 0 || number_count < 0 || string_count < 0 ||
      table_size < 0) {
    return std::nullopt;
  }

  TerminfoEntry entry;
  std::string_view names = reader.Take(static_cast<std::size_t>(names_size));
  entry.names = SplitNames(names.substr(0, names.find('\0')));
  for (int i = 0; i < flag_count; ++i) {
    bool set = reader.Take(1) == std::string_view("\1", 1);
    const char* name = StandardNameAt(kStandardFlags, i);
    if (set && name) entry.flags.emplace(name, true);
  }
  reader.AlignEven();
  for (int i = 0; i < number_count; ++i) {
    std::int32_t value = wide ? reader.Long() : reader.Short();
    const char* name = StandardNameAt(kStandardNumbers, i);
    if (value >= 0 && name) entry.numbers.emplace(name, value);
  }
  std::vector<int> offsets;
  for (int i = 0; i < string_count; ++i) offsets.push_back(reader.Short());
  std::string_view table = reader.Take(static_cast<std::size_t>(table_size));
  if (!reader.ok()) return std::nullopt;
  for (int i = 0; i < string_count; ++i) {
    const char* name = StandardNameAt(kStandardStrings, i);
    std::optional<std::string_view> value =
        TableString(table, offsets[static_cast<std::size_t>(i)]);
    if (name && value) entry.strings.emplace(name, *value);
  }

  reader.AlignEven();
  if (reader.left() >= 10) ReadExtended(reader, wide, entry);
  return entry;
}

std::vector<std::string> TerminfoDirectories(std::string_view terminfo, std::string_view home,
                                             std::string_view terminfo_dirs) {
  static constexpr std::array<const char*, 3> kSystem = {"/etc/terminfo", "/lib/terminfo",
                                                         "/usr/share/terminfo"};
  std::vector<std::string> directories;
  auto add = [&](std::string_view directory) {
    for (const std::string& known : directories) {
      if (known == directory) return;
    }
    directories.emplace_back(directory);
  };
  if (!terminfo.empty()) add(terminfo);
  if (!home.empty()) add(std::string(home) + "/.terminfo");
  if (!terminfo_dirs.empty()) {
    for (;;) {
      std::size_t colon = terminfo_dirs.find(':');
      std::string_view directory = terminfo_dirs.substr(0, colon);
      if (directory.empty()) {
        for (const char* system : kSystem) add(system);
      } else {
        add(directory);
      }
      if (colon == std::string_view::npos) break;
      terminfo_dirs.remove_prefix(colon + 1);
    }
  }
  for (const char* system : kSystem) add(system);
  return directories;
}

std::vector<std::string> TerminfoCandidates(std::string_view directory, std::string_view term) {
  if (term.empty() || term.front() == '.' || term.find('/') != std::string_view::npos ||
      term.find('\0') != std::string_view::npos || term.size() > 255) {
    return {};
  }
  std::string base(directory);
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(term.front()));
  return {base + "/" + term.front() + "/" + std::string(term),
          base + "/" + hex + "/" + std::string(term)};
}

std::optional<TerminfoEntry> LoadTerminfo(std::string_view term,
                                          const std::vector<std::string>& directories) {
  for (const std::string& directory : directories) {
    for (const std::string& path : TerminfoCandidates(directory, term)) {
      FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
      struct stat status {};
      if (!file.is_open() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        continue;
      }
      std::string bytes;
      if (!ReadAll(file.get(), bytes, kMaxEntrySize + 1) || bytes.size() > kMaxEntrySize) continue;
      // The first file found is the entry, as for the terminfo library: a broken one is no entry.
      return ParseTerminfo(bytes);
    }
  }
  return std::nullopt;
}

}  // namespace zolmar
