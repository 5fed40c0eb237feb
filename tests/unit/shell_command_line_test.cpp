// How the interpreter reads a line: words, redirections and pipes, with every other character
// plain; and which words call a built-in command.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/builtins.h"
#include "shell/command_line.h"

namespace zolmar::shell {
namespace {

struct ExpectedCommand {
  std::vector<std::string> words;
  std::optional<std::string> input;
  std::optional<std::string> output;
  bool append;
};
using Commands = std::vector<ExpectedCommand>;
constexpr std::nullopt_t kSyntaxError = std::nullopt;

ExpectedCommand Cmd(std::vector<std::string> words, std::optional<std::string> input = std::nullopt,
                    std::optional<std::string> output = std::nullopt, bool append = false) {
  return {std::move(words), std::move(input), std::move(output), append};
}

struct SplitCase {
  const char* name;
  std::string line;
  std::optional<Commands> commands;  // nullopt: syntax error
};

const SplitCase kSplitCases[] = {
    {"empty line", "", Commands{}},
    {"blanks and tabs only", " \t  ", Commands{}},
    {"driver line", "dsz port 1 sz a.txt", Commands{Cmd({"dsz", "port", "1", "sz", "a.txt"})}},
    {"blanks and tabs part words", "\t a \t\tb  c ", Commands{Cmd({"a", "b", "c"})}},
    {"shell characters are plain", "drv a;b & c $(rm -rf x) `id` $HOME * ? ~ \"x y\" 'z' &&",
     Commands{Cmd({"drv", "a;b", "&", "c", "$(rm", "-rf", "x)", "`id`", "$HOME", "*", "?", "~",
                   "\"x", "y\"", "'z'", "&&"})}},
    {"backslashes are plain in words", "copy c:\\home\\\\dsz.com d\\ x\\",
     Commands{Cmd({"copy", "c:\\home\\\\dsz.com", "d\\", "x\\"})}},
    {"output glued to a word", "echo hi>out.txt", Commands{Cmd({"echo", "hi"}, {}, "out.txt")}},
    {"blanks after the operator", "prog >  out arg", Commands{Cmd({"prog", "arg"}, {}, "out")}},
    {"append and input", "prog <in.txt >>log.txt arg",
     Commands{Cmd({"prog", "arg"}, "in.txt", "log.txt", true)}},
    {"target ends at the next operator", "prog<in>out", Commands{Cmd({"prog"}, "in", "out")}},
    {"the last output wins", "prog > one >>two", Commands{Cmd({"prog"}, {}, "two", true)}},
    {"a later output undoes append", "prog >>one >two", Commands{Cmd({"prog"}, {}, "two")}},
    {"pipeline", "a 1 | b|c", Commands{Cmd({"a", "1"}), Cmd({"b"}), Cmd({"c"})}},
    {"redirection inside a pipeline", "a>x|b <y", Commands{Cmd({"a"}, {}, "x"), Cmd({"b"}, "y")}},
    {"a lone redirection", ">made", Commands{Cmd({}, {}, "made")}},
    {"output without a target", "echo >", kSyntaxError},
    {"input without a target", "sort <  ", kSyntaxError},
    {"target cut by a pipe", "a > | b", kSyntaxError},
    {"pipe at the start", "| b", kSyntaxError},
    {"empty command between pipes", "a || b", kSyntaxError},
    {"pipe at the end", "a | ", kSyntaxError},
    {"pipe alone", "|", kSyntaxError},
};

class SplitRules : public testing::TestWithParam<SplitCase> {};

// A case prints as its line, so the test's name stays the same from one run to the next.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }

TEST_P(SplitRules, SplitsLikeDos) {
  const SplitCase& c = GetParam();
  auto commands = SplitCommandLine(c.line);
  ASSERT_EQ(commands.has_value(), c.commands.has_value()) << c.line;
  if (!commands) return;
  ASSERT_EQ(commands->size(), c.commands->size()) << c.line;
  for (std::size_t i = 0; i < commands->size(); ++i) {
    const Command& got = (*commands)[i];
    const ExpectedCommand& want = (*c.commands)[i];
    EXPECT_EQ(got.words, want.words) << c.line << " command " << i;
    EXPECT_EQ(got.input, want.input) << c.line << " command " << i;
    EXPECT_EQ(got.output, want.output) << c.line << " command " << i;
    EXPECT_EQ(got.append, want.append) << c.line << " command " << i;
  }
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
  auto commands = SplitCommandLine(line);
  ASSERT_TRUE(commands);
  ASSERT_EQ(commands->size(), 1u);
  EXPECT_EQ(commands->front().words,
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
    {"echo hi>out.txt", Builtin::kEcho, {}, "hi"},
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
};

TEST(MatchBuiltin, KnowsTheBuiltInsInAnyCase) {
  for (const BuiltinCase& c : kBuiltinCases) {
    SCOPED_TRACE(c.line);
    auto commands = SplitCommandLine(c.line);
    ASSERT_TRUE(commands && commands->size() == 1);
    auto call = MatchBuiltin(commands->front());
    ASSERT_EQ(call.has_value(), c.builtin.has_value());
    if (!call) continue;
    EXPECT_EQ(call->builtin, *c.builtin);
    EXPECT_EQ(call->arguments, c.arguments);
    EXPECT_EQ(call->echo_text, c.echo_text);
  }
}

}  // namespace
}  // namespace zolmar::shell
