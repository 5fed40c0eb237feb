/*
 * Tests the console line editor in three layers: TakeAnswer, which turns a typed line into an
 * answer or refuses it; FeedKey and TypeTab, which apply one key to an EditLine's buffer, position
 * and mode and report an action; and ReadPromptedLine, which drives them against a RecordingScreen
 * and a ScriptedKeyboard. Key scripts are built by Keys, where an empty entry stands for a poll
 * that found nothing, which also splits typed-ahead keys into separate groups. Screen checks read
 * rows back with trailing blanks trimmed, and check the cursor's row, column and shape.
 */
#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/prompted_line.h"
#include "fakes/fakes.h"
#include "system/failure.h"

namespace zolmar {
namespace {

using testing::RecordingScreen;
using testing::ScriptedKeyboard;

// A zero byte followed by the scan code, the two-byte form that Keys keeps whole as one key.
KeyText Extended(unsigned char scan) { return KeyText{'\0', static_cast<char>(scan)}; }

const KeyText kUp = Extended(0x48);
const KeyText kDown = Extended(0x50);
const KeyText kPgUp = Extended(0x49);
const KeyText kLeft = Extended(0x4B);
const KeyText kRight = Extended(0x4D);
const KeyText kHome = Extended(0x47);
const KeyText kEnd = Extended(0x4F);
const KeyText kIns = Extended(0x52);
const KeyText kDel = Extended(0x53);
const KeyText kCtrlLeft = Extended(0x73);
const KeyText kCtrlRight = Extended(0x74);
const KeyText kCtrlEnd = Extended(0x75);
const KeyText kF1 = Extended(0x3B);
// The single byte 3; FeedKey answers it with kBreak, and ReadPromptedLine throws Break.
const KeyText kCtrlC = "\x03";

// Each piece is one key when it is an extended key or empty (a poll that finds nothing);
// otherwise every byte of it is a key of its own.
std::vector<KeyText> Keys(std::initializer_list<std::string_view> pieces) {
  std::vector<KeyText> keys;
  for (auto piece : pieces) {
    // Splitting an extended key would feed a lone zero byte and then the scan code as a typed
    // character. For example, Keys({"ab", kHome}) gives "a", "b", kHome.
    if (piece.empty() || (piece.size() == 2 && piece[0] == '\0')) {
      keys.emplace_back(piece);
    } else {
      for (char c : piece) keys.emplace_back(1, c);
    }
  }
  return keys;
}

// ---------------------------------------------------------------------------------------------
// The answer taken from a typed line.

struct AnswerCase {
  std::string typed;
  std::optional<std::string> answer;  // nullopt: refused with "Redo from start"
};

// A case prints as its typed line, so the test's name says which line it is.
void PrintTo(const AnswerCase& c, std::ostream* os) {
  *os << '"';
  for (unsigned char ch : c.typed) {
    // Printable ASCII from blank to tilde prints as itself; any other byte becomes \x and two
    // uppercase hex digits, so 0xFF prints as \xFF.
    if (ch >= 0x20 && ch < 0x7F) {
      *os << ch;
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      *os << "\\x" << kHex[ch >> 4] << kHex[ch & 15];
    }
  }
  *os << '"';
}

// Each AnswerCase becomes one test, named through PrintTo.
class AnswerRules : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerRules, TakesAnswerFromTypedLine) {
  EXPECT_EQ(TakeAnswer(GetParam().typed), GetParam().answer) << GetParam().typed;
}

// Blanks at both ends are dropped; a comma outside a leading quote refuses the line; and a leading
// quote, the first character after any blanks, takes everything up to its closing quote or to the
// end, after which only blanks may follow.
const AnswerCase kAnswers[] = {
    {"", ""},
    {"     ", ""},
    {"  a.txt  ", "a.txt"},
    {"a.txt b.txt  c", "a.txt b.txt  c"},  // blanks between names stay
    {"MiXeD", "MiXeD"},
    {"a,b", std::nullopt},
    {"a.txt,", std::nullopt},
    {",", std::nullopt},
    {"\"a,b\"", "a,b"},
    {"  \" a, b \"   ", " a, b "},
    {"\"a b", "a b"},  // no closing quote: everything to the end
    {"\"a, b  ", "a, b  "},
    {"\"\"", ""},
    {"\"", ""},
    {"\"a\" x", std::nullopt},
    {"\"a\",", std::nullopt},
    {"\"a\"\"", std::nullopt},
    {"a\"b\"", "a\"b\""},  // a quote that does not come first is an ordinary character
    {"\ta", "\ta"},        // only blanks are skipped
    {"\x01\xff", "\x01\xff"},
};

INSTANTIATE_TEST_SUITE_P(Table, AnswerRules, ::testing::ValuesIn(kAnswers));

// ---------------------------------------------------------------------------------------------
// Editing keys, fed to a line one at a time.

struct EditCase {
  const char* name;
  std::string start;
  // An index into start: 0 is before the first character and start.size() is just past the end;
  // position counts the same way.
  std::size_t start_position;
  EditMode start_mode;
  std::vector<KeyText> keys;
  std::string line;
  std::size_t position;
  EditMode mode;
  // Counts keys that FeedKey answered with kBell; most cases expect none.
  int bells = 0;
};

constexpr auto kOverwriting = EditMode::kOverwrite;
constexpr auto kInserting = EditMode::kInsert;

// Movement and erase keys, and Ctrl+J, end insert mode, while typed characters, backspace and Del
// keep it. Tab from 3 in overwrite mode blanks columns 3 to 7 and stops at 8; in insert mode at 8
// it inserts eight blanks to reach 16. In "ab, c\202d.." the first Ctrl+Left from 9 stops at d
// (6), so that byte separates words, and the second stops at c (4).
const std::vector<EditCase> kEditCases = {
    {"typed overwrites", "abc", 1, kOverwriting, Keys({"XY"}), "aXY", 3, kOverwriting},
    {"typed past the end adds", "abc", 2, kOverwriting, Keys({"XYZ"}), "abXYZ", 5, kOverwriting},
    {"typed inserts", "abc", 1, kInserting, Keys({"XY"}), "aXYbc", 3, kInserting},
    {"control codes and 127 and 255 are typed", "", 0, kOverwriting,
     Keys({"\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a\x7f\xff"}),
     "\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a\x7f\xff", 13, kOverwriting},
    {"backspace", "abc", 2, kInserting, Keys({"\b"}), "ac", 1, kInserting},
    {"backspace at start takes the first character", "abc", 0, kOverwriting, Keys({"\b"}), "bc", 0,
     kOverwriting},
    {"backspace on an empty line", "", 0, kOverwriting, Keys({"\b"}), "", 0, kOverwriting},
    {"del", "abc", 1, kInserting, Keys({kDel}), "ac", 1, kInserting},
    {"del at the end", "abc", 3, kOverwriting, Keys({kDel}), "abc", 3, kOverwriting},
    {"left and Ctrl+]", "abc", 3, kInserting, Keys({kLeft, "\x1d"}), "abc", 1, kOverwriting},
    {"left at the start", "abc", 0, kOverwriting, Keys({kLeft}), "abc", 0, kOverwriting},
    {"right and Ctrl+backslash", "abc", 0, kInserting, Keys({kRight, "\x1c"}), "abc", 2,
     kOverwriting},
    {"right at the end adds a blank", "ab", 2, kInserting, Keys({kRight}), "ab ", 3, kOverwriting},
    {"home and end", "abc", 1, kInserting, Keys({kEnd}), "abc", 3, kOverwriting},
    {"Ctrl+K and Ctrl+N", "abc", 2, kInserting, Keys({"\x0e\x0b"}), "abc", 0, kOverwriting},
    {"home ends insert: next characters overwrite", "abc", 3, kInserting, Keys({kHome, "XY"}),
     "XYc", 2, kOverwriting},
    {"word left from inside a word", "abc def", 6, kInserting, Keys({kCtrlLeft}), "abc def", 4,
     kOverwriting},
    {"word left from a word start", "abc def", 4, kOverwriting, Keys({"\x02"}), "abc def", 0,
     kOverwriting},
    {"word left over separators", "ab, c\202d..", 9, kOverwriting, Keys({kCtrlLeft, kCtrlLeft}),
     "ab, c\202d..", 4, kOverwriting},
    {"word left at the start", "  ab", 0, kOverwriting, Keys({kCtrlLeft}), "  ab", 0, kOverwriting},
    {"word right to the next word", "abc, def", 1, kInserting, Keys({kCtrlRight}), "abc, def", 5,
     kOverwriting},
    {"word right to the end", "abc def  ", 4, kOverwriting, Keys({"\x06"}), "abc def  ", 9,
     kOverwriting},
    {"Ctrl+End erases to the end", "abcdef", 2, kInserting, Keys({kCtrlEnd}), "ab", 2,
     kOverwriting},
    {"Ctrl+E", "abcdef", 0, kOverwriting, Keys({"\x05"}), "", 0, kOverwriting},
    {"Esc erases the line", "abcdef", 3, kInserting, Keys({"\x1b"}), "", 0, kOverwriting},
    {"Ctrl+U", "abc", 3, kOverwriting, Keys({"\x15"}), "", 0, kOverwriting},
    {"Ins and Ctrl+R switch the mode", "abc", 1, kOverwriting, Keys({kIns, "X\x12Y"}), "aXYc", 3,
     kOverwriting},
    {"tab to the next multiple of 8, overwriting", "abcdefghij", 3, kOverwriting, Keys({"\t"}),
     "abc     ij", 8, kOverwriting},
    {"tab inserts in insert mode", "abcdefghij", 8, kInserting, Keys({"\t"}), "abcdefgh        ij",
     16, kInserting},
    {"Ctrl+J does nothing but end insert", "abc", 1, kInserting, Keys({"\n"}), "abc", 1,
     kOverwriting},
    {"refused keys ring and keep everything", "abc", 1, kInserting,
     Keys({kUp, kDown, kPgUp, Extended(0x03), Extended(0x0F), Extended(0x1E), Extended(0x54),
           Extended(0x72), Extended(0x76), Extended(0x77), Extended(0x78), Extended(0x84),
           Extended(0x87), "\x07\x0c\x1e\x1f"}),
     "abc", 1, kInserting, 17},
    {"function keys and unknown keys do nothing, silently", "abc", 1, kInserting,
     Keys({kF1, Extended(0x44), Extended(0x85), Extended(0x86), Extended(0x01), Extended(0x9F)}),
     "abc", 1, kInserting},
};

// Keys go straight to FeedKey with no screen; none of them may finish the line, and each kBell
// answer counts as one bell.
TEST(LineEditorKeys, EditTheLine) {
  for (const auto& c : kEditCases) {
    SCOPED_TRACE(c.name);
    EditLine line{c.start, c.start_position, c.start_mode};
    int bells = 0;
    for (const auto& key : c.keys) {
      KeyAction action = FeedKey(line, key);
      if (action == KeyAction::kBell) ++bells;
      EXPECT_NE(action, KeyAction::kLineDone);
    }
    EXPECT_EQ(line.buffer, c.line);
    EXPECT_EQ(line.position, c.position);
    EXPECT_EQ(line.mode, c.mode);
    EXPECT_EQ(bells, c.bells);
  }
}

// Enter ends the line and drops insert mode, while Ctrl+C and byte 0x14 only report their actions;
// none of the three changes the buffer.
TEST(LineEditorKeys, KeysThatLeaveTheEditor) {
  EditLine line{"abc", 1, EditMode::kInsert};
  EXPECT_EQ(FeedKey(line, "\r"), KeyAction::kLineDone);
  EXPECT_EQ(line.mode, EditMode::kOverwrite);
  EXPECT_EQ(FeedKey(line, kCtrlC), KeyAction::kBreak);
  EXPECT_EQ(FeedKey(line, "\x14"), KeyAction::kToggleKeyLabels);
  EXPECT_EQ(line.buffer, "abc");
}

TEST(LineEditorKeys, FullLineRefusesGrowthInBothModes) {
  // The line holds kMaxLineLength characters, and the case names call one more the 256th, so any
  // key that would add a character rings and leaves the line as it was.
  const std::string full(kMaxLineLength, 'a');
  struct Case {
    const char* name;
    std::size_t position;
    EditMode mode;
    std::vector<KeyText> keys;
    std::string line;
    int bells;
  };
  // In the last case, backspace at 3 removes index 2 and moves to 2, then Del removes the new
  // index 2, leaving "a" and the last 252 characters.
  const Case cases[] = {
      {"256th character, overwrite", kMaxLineLength, EditMode::kOverwrite, Keys({"b"}), full, 1},
      {"256th character, insert", 3, EditMode::kInsert, Keys({"b"}), full, 1},
      {"overwrite inside a full line", 3, EditMode::kOverwrite, Keys({"bb"}),
       "aaabb" + full.substr(5), 0},
      {"right at the end of a full line", kMaxLineLength, EditMode::kOverwrite, {kRight}, full, 1},
      {"tab that would pass the limit", 250, EditMode::kOverwrite, Keys({"\t"}), full, 1},
      {"keys that add nothing keep working", 3, EditMode::kOverwrite, Keys({"\b", kDel}),
       "a" + full.substr(3), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EditLine line{full, c.position, c.mode};
    int bells = 0;
    for (const auto& key : c.keys) bells += FeedKey(line, key) == KeyAction::kBell;
    EXPECT_EQ(line.buffer, c.line);
    EXPECT_EQ(bells, c.bells);
  }
  // Overwriting inside a shorter line: eight blanks from 248 would reach 256, one from 247 fits.
  EditLine almost{std::string(250, 'a'), 248, EditMode::kOverwrite};
  // TypeTab reports false and changes nothing when the blanks would pass the limit; from 247 a
  // single blank reaches 248, overwriting one a and keeping the length at 250.
  EXPECT_FALSE(TypeTab(almost));
  EXPECT_EQ(almost.buffer, std::string(250, 'a'));
  almost.position = 247;
  EXPECT_TRUE(TypeTab(almost));
  EXPECT_EQ(almost.buffer, std::string(247, 'a') + " aa");
}

// ---------------------------------------------------------------------------------------------
// The line on the screen.

struct Prompted {
  std::string answer;
  int bells;
};

// Runs one prompted line with a plain scripted keyboard, checks that every scripted key was used,
// and returns the answer with the beeps the screen counted.
Prompted Read(RecordingScreen& screen, std::vector<KeyText> keys,
              std::string_view prompt = "Filename") {
  ScriptedKeyboard keyboard(std::move(keys));
  std::string answer = ReadPromptedLine(screen, keyboard, prompt);
  EXPECT_EQ(keyboard.remaining(), 0u);
  return {answer, screen.beeps()};
}

// Drops trailing blanks; on an all-blank row find_last_not_of gives npos, which wraps to zero when
// one is added, so the result is empty.
std::string Trimmed(const RecordingScreen& screen, int row) {
  std::string text = screen.RowText(row);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST(ReadPromptedLine, WritesPromptAndReturnsTheAnswer) {
  struct Case {
    const char* name;
    std::string prompt;
    std::vector<KeyText> keys;
    std::string row1;
    std::string answer;
  };
  // Row 1 shows the prompt, "? " and the line as typed, blanks included, while the answer is
  // trimmed; the question mark is added even after a prompt that ends in one.
  const Case cases[] = {
      {"plain", "Filename", Keys({"  a.txt b.txt \r"}), "Filename?   a.txt b.txt", "a.txt b.txt"},
      {"enter alone", "Filename(s)", Keys({"\r"}), "Filename(s)?", ""},
      {"question mark always added", "What is the pathname for the files you wish to upload?",
       Keys({"C:\\UP\r"}), "What is the pathname for the files you wish to upload?? C:\\UP",
       "C:\\UP"},
      {"esc leaves the prompt", "Filename",
       Keys({"abc\x1b"
             "d\r"}),
       "Filename? d", "d"},
      {"right at the end adds a blank the answer drops", "Filename", Keys({"ab", kRight, "\r"}),
       "Filename? ab", "ab"},
      {"control codes shown as their cells", "Filename", Keys({"\x01\x7f\r"}), "Filename? \x01\x7f",
       "\x01\x7f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingScreen screen;
    Prompted got = Read(screen, c.keys, c.prompt);
    EXPECT_EQ(got.answer, c.answer);
    EXPECT_EQ(Trimmed(screen, 1), c.row1);
    // After Enter the cursor sits at the start of the next row, hidden.
    EXPECT_EQ(screen.cursor_row(), 2);
    EXPECT_EQ(screen.cursor_column(), 1);
    EXPECT_EQ(screen.cursor_shape(), CursorShape::kHidden);
    EXPECT_EQ(got.bells, 0);
  }
}

TEST(ReadPromptedLine, RedrawsFromTheChangeAndBlanksWhatTheLineLeft) {
  RecordingScreen screen;
  screen.WriteText("Say");  // the prompt starts at the cursor, not at column 1
  std::string typed = std::string(70, 'x') + "12345";
  // 75 characters behind "SayFilename? " (13 columns) run 8 into row 2; deleting the first one
  // pulls the rest back and leaves a blank where the last one stood.
  Prompted got = Read(screen, Keys({typed, kHome, kDel, kEnd, "\b\b", "\r"}));
  // The line starts at column 14 of 80, so row 1 holds 67 characters; Del at Home leaves 74, and
  // two backspaces from the end leave 72, five of them on row 2.
  EXPECT_EQ(got.answer, std::string(69, 'x') + "123");
  EXPECT_EQ(screen.RowText(1), "SayFilename? " + std::string(67, 'x'));
  EXPECT_EQ(Trimmed(screen, 2), "xx123");
  EXPECT_EQ(screen.cursor_row(), 3);
}

TEST(ReadPromptedLine, FollowsTheLineWhenTheWindowScrollsUnderIt) {
  RecordingScreen screen;
  screen.MoveCursor(kWindowBottom, 1);
  // 71 characters pass the right edge of the last window row: the window scrolls, and Home must
  // still find the start of the line, now one row higher.
  Prompted got = Read(screen, Keys({std::string(71, 'x'), kHome, "AB", "\r"}));
  // "Filename? " takes 10 columns, so the 71st character would stand in column 81 and the window
  // scrolls once; Enter scrolls again, which leaves the line two rows above the bottom and its
  // last x on the row below.
  EXPECT_EQ(got.answer, "AB" + std::string(69, 'x'));
  EXPECT_EQ(screen.RowText(kWindowBottom - 2), "Filename? AB" + std::string(68, 'x'));
  EXPECT_EQ(Trimmed(screen, kWindowBottom - 1), "x");
  EXPECT_EQ(Trimmed(screen, kWindowBottom), "");
  EXPECT_EQ(screen.cursor_row(), kWindowBottom);
  EXPECT_EQ(screen.cursor_column(), 1);
  EXPECT_EQ(Trimmed(screen, kScreenRows), "");  // the bottom row is never written
}

TEST(ReadPromptedLine, LineEndingAtTheRightEdgeKeepsTheCursorInTheWindow) {
  RecordingScreen screen;
  screen.MoveCursor(kWindowBottom, 1);
  // "Filename? " and 70 characters fill all 80 columns; the empty poll ends the typed group before
  // Ctrl+C stops the read with Break.
  ScriptedKeyboard keyboard(Keys({std::string(70, 'x'), "", kCtrlC}));
  EXPECT_THROW(ReadPromptedLine(screen, keyboard, "Filename"), Break);
  // The cell behind the last character is on the next row: the window scrolled for it.
  EXPECT_EQ(screen.RowText(kWindowBottom - 1), "Filename? " + std::string(70, 'x'));
  EXPECT_EQ(screen.cursor_row(), kWindowBottom);
  EXPECT_EQ(screen.cursor_column(), 1);
  EXPECT_EQ(Trimmed(screen, kScreenRows), "");
}

TEST(ReadPromptedLine, RefusedLineIsRedoneFromStart) {
  RecordingScreen screen;
  Prompted got = Read(screen, Keys({"a,b\r", "\"x\" y\r", "\"a,b\"\r"}));
  EXPECT_EQ(got.answer, "a,b");
  // Each refused line stays on screen, followed by an empty row and "Redo from start", and the
  // prompt is written again below it.
  const char* rows[] = {"Filename? a,b",     "", "Redo from start",
                        "Filename? \"x\" y", "", "Redo from start",
                        "Filename? \"a,b\"", ""};
  for (int row = 1; row <= 8; ++row) EXPECT_EQ(Trimmed(screen, row), rows[row - 1]) << row;
  EXPECT_EQ(screen.cursor_row(), 8);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST(ReadPromptedLine, TypedGroupsOverTheLimitAreRefusedWhole) {
  struct Case {
    const char* name;
    std::vector<KeyText> keys;
    std::string answer;
    int bells;
  };
  const std::string a250(250, 'a');
  // In the first case the ten b's would make 260 and ring once, the five c's reach 255, and d
  // would be the 256th and rings again. Of the seven single b's, five fit and two ring. In insert
  // mode six b's would make 256, but one fits.
  const Case cases[] = {
      // 250 typed ahead arrive in groups of 16; the group of ten b's would make 260.
      {"group refused whole", Keys({a250, "", "bbbbbbbbbb", "", "ccccc", "", "d\r"}),
       a250 + "ccccc", 2},
      {"one at a time fills up to 255",
       Keys({a250, "", "b", "", "b", "", "b", "", "b", "", "b", "", "b", "", "b", "\r"}),
       a250 + "bbbbb", 2},
      // Seventeen typed ahead behind 239: the first sixteen fill the line, the last rings.
      {"a group holds sixteen at most", Keys({a250.substr(11), "", std::string(17, 'b'), "\r"}),
       a250.substr(11) + std::string(16, 'b'), 1},
      {"in insert mode too", Keys({a250, "", kHome, "\x12", "bbbbbb", "", "b\r"}), "b" + a250, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingScreen screen;
    Prompted got = Read(screen, c.keys);
    EXPECT_EQ(got.answer, c.answer);
    EXPECT_EQ(got.bells, c.bells);
  }
}

TEST(ReadPromptedLine, GroupStopsAtTheFirstEditingKey) {
  RecordingScreen screen;
  // "abc" is one group, Home acts between groups, "XY" overwrites.
  Prompted got = Read(screen, Keys({"abc", kHome, "XY\r"}));
  EXPECT_EQ(got.answer, "XYc");
  EXPECT_EQ(Trimmed(screen, 1), "Filename? XYc");
}

// Records the cursor shape at each poll.
class ShapeWatchingKeyboard : public ScriptedKeyboard {
 public:
  ShapeWatchingKeyboard(const Screen& screen, std::vector<KeyText> keys)
      : ScriptedKeyboard(std::move(keys)), screen_(screen) {}
  KeyPoll PollKey() override {
    // The shape is read before the poll, so it records the cursor as it looked while the keyboard
    // was being asked.
    shapes.push_back(screen_.cursor_shape());
    return ScriptedKeyboard::PollKey();
  }
  // Public so that the test can compare the whole sequence.
  std::vector<CursorShape> shapes;

 private:
  const Screen& screen_;
};

TEST(ReadPromptedLine, CursorShowsTheModeWhileWaitingAndHidesAfter) {
  RecordingScreen screen;
  ShapeWatchingKeyboard keyboard(screen, {kIns, "", kIns, "\r"});
  ReadPromptedLine(screen, keyboard, "Filename");
  using enum CursorShape;
  // The first poll sees overwrite; the empty poll and the poll that returns the second Ins both
  // see insert; and the poll that returns Enter sees overwrite again. Once the line is done the
  // cursor is hidden.
  EXPECT_EQ(keyboard.shapes, (std::vector<CursorShape>{kOverwrite, kInsert, kInsert, kOverwrite}));
  EXPECT_EQ(screen.cursor_shape(), kHidden);
}

TEST(ReadPromptedLine, KeyLabelRowStaysAfterTheInput) {
  RecordingScreen screen;
  // Byte 0x14 turns the key label row on in the middle of the line without entering the answer;
  // the row sits on the last screen row and stays on after Clear.
  Prompted got = Read(screen, Keys({"a\x14"
                                    "b\r"}));
  EXPECT_EQ(got.answer, "ab");
  EXPECT_TRUE(screen.key_label_row());
  EXPECT_EQ(screen.RowText(kScreenRows).substr(0, 10), "1       2 ");
  screen.Clear();
  EXPECT_TRUE(screen.key_label_row());
}

TEST(ReadPromptedLine, BreakLeavesTheCursorBehindTheLineAndDiscardsTypeAhead) {
  RecordingScreen screen;
  ScriptedKeyboard keyboard(Keys({"abc", kHome, kCtrlC, "more\r"}));
  EXPECT_THROW(ReadPromptedLine(screen, keyboard, "Filename"), Break);
  EXPECT_EQ(Trimmed(screen, 1), "Filename? abc");
  EXPECT_EQ(screen.cursor_row(), 1);
  // Column 14 is one past "Filename? abc", although Home had moved the cursor to the start; the
  // "more\r" typed ahead is thrown away in a single discard.
  EXPECT_EQ(screen.cursor_column(), 14);
  EXPECT_EQ(keyboard.discards(), 1);
  EXPECT_EQ(keyboard.remaining(), 0u);
  EXPECT_EQ(screen.cursor_shape(), CursorShape::kHidden);
}

TEST(ReadPromptedLine, RedirectedInputEndingInTheLineFails) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string row1;
    int column;
  };
  const Case cases[] = {
      {"after an editing key", "abc\x0b", "Filename? abc", 14},
      {"inside a typed group", "xy", "Filename? xy", 13},
      {"before anything", "", "Filename?", 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingScreen screen;
    // The redirected keyboard reports the end of input once the typed bytes run out; ending before
    // Enter throws a Failure numbered kInputPastEndOfFile, and the cursor stays behind what was
    // shown: column 14 after "abc" even after the editing key, 13 after "xy", 11 right after
    // "Filename? ".
    ScriptedKeyboard keyboard({}, /*redirected=*/true);
    keyboard.Type(c.bytes);
    try {
      ReadPromptedLine(screen, keyboard, "Filename");
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number(), kInputPastEndOfFile);
    }
    EXPECT_EQ(Trimmed(screen, 1), c.row1);
    EXPECT_EQ(screen.cursor_column(), c.column);
    EXPECT_EQ(screen.cursor_shape(), CursorShape::kHidden);
  }
}

TEST(ReadPromptedLine, RedirectedLinesEndWithCarriageReturnAndLineFeed) {
  RecordingScreen screen;
  ScriptedKeyboard keyboard({}, /*redirected=*/true);
  keyboard.Type("a.txt\r\nb.txt\r\n");
  EXPECT_EQ(ReadPromptedLine(screen, keyboard, "Filename"), "a.txt");
  // The line feed is Ctrl+J at the next prompt, which does nothing.
  EXPECT_EQ(ReadPromptedLine(screen, keyboard, "Filename"), "b.txt");
  EXPECT_EQ(Trimmed(screen, 2), "Filename? b.txt");
  // The line feeds cost no bell.
  EXPECT_EQ(screen.beeps(), 0);
}

}  // namespace
}  // namespace zolmar
