// How the interpreter reads a line: words parted at blanks and tabs, with every other character
// plain, redirection and pipe characters too; and which words call a built-in command.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/builtins.h"
#include "shell/command_line.h"

namespace zolmar::shell {
namespace {

struct SplitCase {
  const char* name;
  std::string line;
  std::vector<std::string> words;
};

const SplitCase kSplitCases[] = {
    {"empty line", "", {}},
    {"blanks and tabs only", " \t  ", {}},
    {"driver line", "dsz port 1 sz a.txt", {"dsz", "port", "1", "sz", "a.txt"}},
    {"blanks and tabs part words", "\t a \t\tb  c ", {"a", "b", "c"}},
    {"shell characters are plain",
     "drv a;b & c $(rm -rf x) `id` $HOME * ? ~ \"x y\" 'z' &&",
     {"drv", "a;b", "&", "c", "$(rm", "-rf", "x)", "`id`", "$HOME", "*", "?", "~", "\"x", "y\"",
      "'z'", "&&"}},
    {"backslashes are plain in words",
     "copy c:\\home\\\\dsz.com d\\ x\\",
     {"copy", "c:\\home\\\\dsz.com", "d\\", "x\\"}},
    // DOS redirected and piped with these; here a typed name holding them stays plain words.
    {"pipe is plain",
     "dsz port 2 sz a | del victim.txt",
     {"dsz", "port", "2", "sz", "a", "|", "del", "victim.txt"}},
    {"redirections are plain",
     "dsz sz a >other.txt <in >>log",
     {"dsz", "sz", "a", ">other.txt", "<in", ">>log"}},
    {"glued operators stay in their word",
     "drv a|bash -c id>pwned",
     {"drv", "a|bash", "-c", "id>pwned"}},
    {"operators alone", "| > < >>", {"|", ">", "<", ">>"}},
};

class SplitRules : public testing::TestWithParam<SplitCase> {};

// A case prints as its line, so the test's name stays the same from one run to the next.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }

TEST_P(SplitRules, SplitsAtBlanksAndTabsOnly) {
  const SplitCase& c = GetParam();
  Command command = SplitCommandLine(c.line);
  EXPECT_EQ(command.words, c.words);
  EXPECT_EQ(command.text, c.line);
}

INSTANTIATE_TEST_SUITE_P(Table, SplitRules, testing::ValuesIn(kSplitCases),
                         [](const auto& param_info) {
                           std::string name = param_info.param.name;
                           for (char& ch : name) {
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// Bytes that are not ASCII (UTF-8 or CP437) and control characters are parts of words.
TEST(SplitCommandLine, KeepsEveryOtherByte) {
  std::string line = "drv \xc3\xa9t\xe9\r\n\x01 x";
  EXPECT_EQ(SplitCommandLine(line).words,
            (std::vector<std::string>{"drv", "\xc3\xa9t\xe9\r\n\x01", "x"}));
}

struct BuiltinCase {
  std::string line;
  std::optional<Builtin> builtin;  // nullopt: a program
  std::vector<std::string> arguments;
  std::optional<std::string> echo_text;
};

const BuiltinCase kBuiltinCases[] = {
    {"cls", Builtin::kCls, {}, std::nullopt},
    {"CLS", Builtin::kCls, {}, std::nullopt},
    {"Copy home\\DSZ.COM recv", Builtin::kCopy, {"home\\DSZ.COM", "recv"}, std::nullopt},
    {"cd", Builtin::kCd, {}, std::nullopt},
    {"cd..", Builtin::kCd, {".."}, std::nullopt},
    {"CD\\work", Builtin::kCd, {"\\work"}, std::nullopt},
    {"chdir sub", Builtin::kCd, {"sub"}, std::nullopt},
    {"DEL dsz.com", Builtin::kDel, {"dsz.com"}, std::nullopt},
    {"erase a b", Builtin::kDel, {"a", "b"}, std::nullopt},
    {"type a.txt", Builtin::kType, {"a.txt"}, std::nullopt},
    // echo prints the rest of its text as typed, after one blank.
    {"echo hello", Builtin::kEcho, {}, "hello"},
    {"  ECHO  two  blanks ", Builtin::kEcho, {}, " two  blanks "},
    {"echo\tafter tab", Builtin::kEcho, {}, "after tab"},
    {"echo a;b $(x) `y`", Builtin::kEcho, {}, "a;b $(x) `y`"},
    {"echo hi>out.txt | x", Builtin::kEcho, {}, "hi>out.txt | x"},
    {"echo", Builtin::kEcho, {}, "ECHO is on."},
    {"echo   ", Builtin::kEcho, {}, "ECHO is on."},
    {"echo.", Builtin::kEcho, {}, ""},
    {"Echo.text after", Builtin::kEcho, {}, "text after"},
    {"echo off", Builtin::kEcho, {}, std::nullopt},
    {"echo ON", Builtin::kEcho, {}, std::nullopt},
    // Longer words are programs.
    {"clsx", std::nullopt, {}, std::nullopt},
    {"echo/x", std::nullopt, {}, std::nullopt},
    {"copy.sh a b", std::nullopt, {}, std::nullopt},
    {"typewriter", std::nullopt, {}, std::nullopt},
    {"cdrecord", std::nullopt, {}, std::nullopt},
    {">only", std::nullopt, {}, std::nullopt},
    {"|cls", std::nullopt, {}, std::nullopt},
};

TEST(MatchBuiltin, KnowsTheBuiltInsInAnyCase) {
  for (const BuiltinCase& c : kBuiltinCases) {
    SCOPED_TRACE(c.line);
    auto call = MatchBuiltin(SplitCommandLine(c.line));
    ASSERT_EQ(call.has_value(), c.builtin.has_value());
    if (!call) continue;
    EXPECT_EQ(call->builtin, *c.builtin);
    EXPECT_EQ(call->arguments, c.arguments);
    EXPECT_EQ(call->echo_text, c.echo_text);
  }
}

}  // namespace
}  // namespace zolmar::shell
