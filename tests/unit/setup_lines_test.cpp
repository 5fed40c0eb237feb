// The command lines of the menus, found by playing the real menus, and the values that make one
// of them longer than zolmar runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "setup/menu_lines.h"

namespace zolmar::setup {
namespace {

using Lines = std::vector<std::string>;

std::map<std::string, Lines> ByKeys(const MenuMap& map) {
  std::map<std::string, Lines> rows;
  for (const MenuRow& row : map.rows) rows[row.keys] = row.lines;
  return rows;
}

// "P" for the port's mark and so on, so the expectations read.
std::string Marked(std::string text) {
  for (char& c : text) {
    c = c == 'P'   ? kPortMark
        : c == 'R' ? kReceivePathMark
        : c == 'H' ? kHomeDirectoryMark
        : c == 'D' ? kReceiveDirectoryMark
                   : c;
  }
  return text;
}

TEST(MenuLines, PlayingTheMenusFindsEachRowOnceWithTheKeysThatChooseIt) {
  MenuMap map = PlayMenus(/*copy_mode=*/false);
  EXPECT_EQ(map.screens, (Lines{"TTYPE.BSV", "batch.bsv", "rate.bsv", "recovr.bsv", "single.bsv"}));
  // Batch: 0, 1, A, B, 8, 9, C, D, six rows with three rates; single file: two, two with three
  // rates; recovery: two; and Esc, which runs only the "cls" of the finish.
  EXPECT_EQ(map.rows.size(), 8u + 6 * 3 + 2 + 2 * 3 + 2 + 1);
  std::map<std::string, Lines> rows = ByKeys(map);
  const std::map<std::string, Lines> expected = {
      {"B8", {Marked("dsz port P rz R"), "cls"}},
      {"B9", {Marked("dsz port P sz @"), "cls"}},
      {"BC", {Marked("dsz port P rb -g R"), "cls"}},
      {"B43", {Marked("superk pP s9600 m rsb f R"), "cls"}},
      {"B71", {Marked("superk pP s1200 m sjb f @"), "cls"}},
      {"B22", {Marked("mlink16 portP speed 2400 rm R"), "cls"}},
      {"SC1", {Marked("superk pP s1200 m rs f R@"), "cls"}},
      {"SB", {Marked("jmodem sP@"), "cls"}},
      {"F2", {Marked("dsz port P rz -r R"), "cls"}},
      {"B2\x1b", {"cls"}},  // Esc on the speed menu: the first way to the finish alone
  };
  for (const auto& [keys, lines] : expected) EXPECT_EQ(rows[keys], lines) << KeysText(keys);
  // A letter in either case is one row, found under the capital.
  EXPECT_EQ(rows.count("Sc1"), 0u);
  EXPECT_EQ(rows.count("s\x1b"), 0u);
}

TEST(MenuLines, CopyModeRowsRunTheCopyAndTheDriverInTheTargetDirectory) {
  std::map<std::string, Lines> rows = ByKeys(PlayMenus(/*copy_mode=*/true));
  EXPECT_EQ(rows["B8"], (Lines{Marked("copy H\\dsz.com D"), Marked("dsz port P rz")}));
  EXPECT_EQ(rows["B9"], (Lines{"copy dsz.com @", Marked("dsz port P sz @")}));
  EXPECT_EQ(rows["F2"], (Lines{Marked("copy H\\dsz.com D"), Marked("dsz port P rz -r")}));
  EXPECT_EQ(rows["B43"], (Lines{Marked("superk pP s9600 m rsb f R"), "cls"}));
}

ParameterFile Values(std::string port, std::string receive_path, bool copy_mode = false,
                     std::string home = "/h", std::string receive_directory = "/d") {
  return {port, receive_path, copy_mode ? "NO" : "YES", home, receive_directory, copy_mode};
}

TEST(MenuLines, NamesTheValuesThatMakeALineTooLongAndByHowMuch) {
  const ValueNames names = {"the port", "the receive path", "the home", "the receive directory"};
  struct Case {
    const char* name;
    ParameterFile values;
    std::size_t problems;
    std::vector<std::string> pieces;  // of the first problem
  };
  // "superk p" + port + " s9600 m rsb f " + path is 23 bytes and the two values; the single
  // receive, "superk p" + port + " s1200 m rs f " + path + a name, 22 and one for the name.
  const std::string port = "/dev/ttyUSB0";  // 12 bytes
  const std::vector<Case> cases = {
      {"at the limit", Values(port, std::string(124 - 23 - 12, 'r')), 0, {}},
      {"one byte over",
       Values(port, std::string(124 - 23 - 12 + 1, 'r')),
       1,
       {"the port and the receive path are too long together", "B 4 1 would run 125 bytes",
        "shorten them by 1 byte together"}},
      {"mlink16, which has no implementation, is not counted",
       Values(port, std::string(124 - 27 - 12 + 3, 'r')),
       0,
       {}},
      {"the port alone, the receive path being empty",
       Values(std::string(120, 'p'), "", true, "/h", "/d"),
       1,
       {"the port is too long for", "B 5 1 would run 143 bytes before the typed names",
        "which leaves them no room", "(22 more lines too)", "shorten it by 20 bytes"}},
      {"the copy line: copy HOME\\dsz.com RECEIVE",
       Values("1", "/in/", true, std::string(60, 'h'), std::string(51, 'd')),
       1,
       {"the home and the receive directory are too long together", "B 8 would run 125 bytes",
        "(copy " + std::string(60, 'h') + "\\dsz.com " + std::string(51, 'd') + ")"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> problems =
        LineLengthProblems(PlayMenus(c.values.copy_mode).rows, c.values, names);
    ASSERT_EQ(problems.size(), c.problems) << (problems.empty() ? "" : problems.front());
    if (c.problems == 0) continue;
    for (const std::string& piece : c.pieces) {
      EXPECT_NE(problems[0].find(piece), std::string::npos) << problems[0];
    }
  }
}

TEST(MenuLines, TheLeastRoomForTypedNamesIsThatOfTheSingleFileReceive) {
  ParameterFile values = Values("1", "/in/");
  TypedRoom room = LeastTypedRoom(PlayMenus(false).rows, values);
  EXPECT_EQ(room.bytes, 124 - static_cast<long>(std::string("superk p1 s1200 m rs f /in/").size()));
  EXPECT_EQ(KeysText(room.keys), "S C 1");
}

}  // namespace
}  // namespace zolmar::setup
