/*
 * Checks how parameter text becomes five fields: port, receive path, path answer, home directory
 * and receive directory, in that order. ParseParameterFile works on raw bytes. It throws a Failure
 * carrying an error number when the text runs out before five fields or a value grows too long.
 * ReadParameterFile finds param.dat in a file system's current directory. The copy_mode flag is
 * derived from the third field alone.
 */
#include "menu/parameter_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fakes/fakes.h"

namespace zolmar {
namespace {

// One parse case. For example, "a\nb\nc,d\ne\r\n..." gives "abc" then "de": a line feed alone
// joins lines, and only a comma or CR LF ends a field. With line feeds alone and no comma, the
// five fields never fill.
struct FieldCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> values;  // empty: the run ends with "Input past end of file"
};

// clang-format off
const std::vector<FieldCase> kFieldCases = {
    {"five lines", "1\r\nC:\\IN\\\r\nYES\r\nC:\\DSZ\r\nC:\\RX\r\n",
     {"1", "C:\\IN\\", "YES", "C:\\DSZ", "C:\\RX"}},
    {"leading blanks and tabs, trailing blanks trimmed", "  \t 1  \r\n\t2\t\r\n3\r\n4\r\n5",
     {"1", "2\t", "3", "4", "5"}},
    {"empty line and a line of blanks give empty values", "\r\n   \r\n3\r\n4\r\n5\r\n",
     {"", "", "3", "4", "5"}},
    {"a lone line feed between lines is skipped", "1\r\n\n2\r\n3\r\n4\r\n5\r\n",
     {"1", "2", "3", "4", "5"}},
    {"line feeds alone run lines together", "a\nb\nc,d\ne\r\nf\r\ng\r\nh\r\n",
     {"abc", "de", "f", "g", "h"}},
    {"line feeds alone and no comma", "a\nb\nc\nd\ne\n", {}},
    {"carriage return after a dropped line feed is dropped too", "a\n\rb\r\n2\r\n3\r\n4\r\n5",
     {"ab", "2", "3", "4", "5"}},
    {"comma separates, comma at end of line gives empty value", "1,2\r\n3,\r\n4\r\n",
     {"1", "2", "3", "", "4"}},
    {"quoted keeps blanks and commas", "\" a, b \"\r\n2\r\n3\r\n4\r\n5\r\n",
     {" a, b ", "2", "3", "4", "5"}},
    {"quoted holds line ends", "\"a\r\nb\",2,3,4,5", {"a\r\nb", "2", "3", "4", "5"}},
    {"byte after closing quote starts next field", "\"a\"x,3,4,5\r\n", {"a", "x", "3", "4", "5"}},
    {"blanks after closing quote skipped", "\"a\"   ,b,c,d,e", {"a", "b", "c", "d", "e"}},
    {"unterminated quote runs to end", "1,2,3,4,\"five, six", {"1", "2", "3", "4", "five, six"}},
    {"tab-led quote in unquoted field", "\t\"a b\" c,2,3,4,5", {"a b", "2", "3", "4", "5"}},
    {"1Ah ends the data", "1\r\n2\r\nN\x1aO\r\n4\r\n5\r\n", {}},
    {"00h is dropped everywhere", std::string("1\0\r\n2\r\n\0N\0O\r\n4\r\n5", 17),
     {"1", "2", "NO", "4", "5"}},
    {"lines behind the fifth ignored", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7", {"1", "2", "3", "4", "5"}},
    {"empty file", "", {}},
    {"four values then comma and end", "1,2,3,4,", {}},
    {"four values then comma and CR", "1,2,3,4,\r", {"1", "2", "3", "4", ""}},
    {"only blanks left", "1,2,3,4,    ", {}},
    {"value over 255 read whole", std::string(300, 'x') + ",2,3,4,5",
     {std::string(300, 'x'), "2", "3", "4", "5"}},
    {"UTF-8 file converted to the PC character set", "\xc3\xa9t\xc3\xa9,\xe2\x94\x80,3,4,5",
     {"\x82t\x82", "\xc4", "3", "4", "5"}},
    {"bytes that are not UTF-8 stay as they are", "\x82,\xff,3,4,5", {"\x82", "\xff", "3", "4", "5"}},
};
// clang-format on

TEST(ParameterFileTest, ReadsFieldsByTheFileRules) {
  for (const auto& c : kFieldCases) {
    SCOPED_TRACE(c.name);
    // An empty expectation means the parse must throw kInputPastEndOfFile, and returning normally
    // counts as a test failure.
    if (c.values.empty()) {
      try {
        ParseParameterFile(c.bytes);
        ADD_FAILURE() << "expected Input past end of file";
      } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), kInputPastEndOfFile);
      }
      continue;
    }
    ParameterFile p;
    try {
      p = ParseParameterFile(c.bytes);
    } catch (const Failure& failure) {
      ADD_FAILURE() << "failed with " << failure.number();
      continue;
    }
    // Fields are compared in file order, so the first expected value is the port and the third the
    // path answer.
    EXPECT_EQ((std::vector<std::string>{p.port, p.receive_path, p.path_answer, p.home_directory,
                                        p.receive_directory}),
              c.values);
  }
}

// copy_mode holds only when the third field is exactly "NO". Trailing blanks are trimmed and
// surrounding quotes dropped, but a blank kept inside quotes, lower or mixed case, or an inner
// blank gives false.
TEST(ParameterFileTest, CopyModeOnlyForExactlyNO) {
  const std::vector<std::pair<std::string, bool>> answers = {
      {"NO", true},  {"NO   ", true}, {"\"NO \"", false}, {"no", false},
      {"No", false}, {"YES", false},  {"\"NO\"", true},   {"N O", false},
  };
  for (const auto& [answer, copy_mode] : answers) {
    SCOPED_TRACE(answer);
    EXPECT_EQ(ParseParameterFile("1\r\n2\r\n" + answer + "\r\n4\r\n5\r\n").copy_mode, copy_mode);
  }
}

// A single value of 40000 bytes fails with kOutOfStringSpace, while one of 32767 bytes is kept
// whole, so the limit lies between these two lengths.
TEST(ParameterFileTest, ValueOverTextLimitIsOutOfStringSpace) {
  try {
    ParseParameterFile(std::string(40000, 'x') + ",2,3,4,5");
    ADD_FAILURE() << "expected Out of string space";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.number(), kOutOfStringSpace);
  }
  EXPECT_EQ(ParseParameterFile(std::string(32767, 'x') + ",2,3,4,5").port.size(), 32767u);
}

// The file is named in upper case and is still found. Its one comma-separated line gives all five
// fields, and the third, "NO", turns copy mode on.
TEST(ParameterFileTest, ReadsParamDatOfTheCurrentDirectoryInAnyCase) {
  testing::MemoryFileSystem fs;
  fs.AddDirectory("/home");
  fs.current_directory = "/home";
  fs.AddFile("/home/PARAM.DAT", "2,C:\\IN\\,NO,C:\\DSZ,C:\\RX");
  ParameterFile p = ReadParameterFile(fs);
  EXPECT_EQ(p.port, "2");
  EXPECT_TRUE(p.copy_mode);
}

}  // namespace
}  // namespace zolmar
