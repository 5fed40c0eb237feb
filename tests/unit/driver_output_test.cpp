// What the drivers give the protocol programs and what they show the user: command lines that
// keep every name a file name, and words that fit the screen and carry no control character.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/display.h"
#include "drivers/protocol_program.h"

namespace zolmar::drivers {
namespace {

// A request with only send set runs sz with -q and --. Each relative name gains ./ so that - and
// -y reach sz as files, not options, while absolute names stay as they are. A default request runs
// rz -q.
TEST(ProtocolProgram, NamesAreFilesAndFarEndsWishesAreNotTaken) {
  TransferRequest zmodem_send;
  zmodem_send.send = true;
  EXPECT_EQ(ProtocolProgramFor(zmodem_send, {"-", "-y", "/abs/f", "sub/g"}).argv,
            (std::vector<std::string>{"sz", "-q", "--", "./-", "./-y", "/abs/f", "./sub/g"}));
  TransferRequest ymodem_receive;
  ymodem_receive.protocol = Protocol::kYmodem;
  EXPECT_EQ(ProtocolProgramFor(ymodem_receive, {}).argv,
            (std::vector<std::string>{"rz", "-q", "--ymodem"}));
  TransferRequest resume;
  resume.resume = true;
  EXPECT_EQ(ProtocolProgramFor(resume, {}).argv,
            (std::vector<std::string>{"rz", "-q", "--resume"}));

  TransferRequest kermit_send;
  kermit_send.protocol = Protocol::kKermit;
  kermit_send.send = true;
  // Kermit sends put the names one per line in name_list, read through /dev/fd/3, with wildcard
  // expansion off so x* stays literal. A name with a line break cannot fit that list and raises
  // UsageError. Setting long_packets drops set prefixing all.
  ProtocolProgram classic = ProtocolProgramFor(kermit_send, {"-S", "a,b c", "x*"});
  EXPECT_EQ(classic.name_list, "./-S\n./a,b c\n./x*\n");
  EXPECT_EQ(classic.argv.back(),
            "set prefixing all, set wildcard-expansion off, send /listfile:/dev/fd/3, exit");
  EXPECT_TRUE(classic.own_terminal);
  kermit_send.long_packets = true;
  EXPECT_EQ(ProtocolProgramFor(kermit_send, {"a"}).argv.back(),
            "set wildcard-expansion off, send /listfile:/dev/fd/3, exit");
  EXPECT_THROW(ProtocolProgramFor(kermit_send, {"line\nbreak"}), UsageError);

  TransferRequest kermit_receive;
  kermit_receive.protocol = Protocol::kKermit;
  // A Kermit receive starts with nine fixed arguments. Its last argument must carry each setting
  // that keeps the far end from choosing paths, dispositions or permissions.
  std::vector<std::string> argv = ProtocolProgramFor(kermit_receive, {}).argv;
  EXPECT_EQ(std::vector<std::string>(argv.begin(), argv.begin() + 9),
            (std::vector<std::string>{"kermit", "-Y", "-q", "-H", "-i", "-e", "90", "-v", "1"}));
  for (const char* setting : {"set receive pathnames off", "set attributes disposition off",
                              "set receive permissions off", "set file incomplete keep"}) {
    EXPECT_NE(argv.back().find(setting), std::string::npos) << setting;
  }
}

// Control bytes become ?: ESC and BEL, U+009B written as C2h 9Bh (one ? for the two bytes), and
// each byte that is not valid UTF-8. Valid UTF-8 such as é stays.
TEST(DriverDisplay, NamesAreShownWithoutControlCharacters) {
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {
      {"plain.txt", "plain.txt"},
      {"a\x1b]0;x\x07"
       "b",
       "a?]0;x?b"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},  // UTF-8 stays
      {"c1\xC2\x9B"
       "x",
       "c1?x"},                  // CSI as a C1 control
      {"bad\xFF\xC3", "bad??"},  // not UTF-8
      {"\x9B"
       "31m",
       "?31m"},  // an 8-bit CSI
  };
  for (const auto& c : cases) EXPECT_EQ(Printable(c.name), c.shown) << c.name;
}

// Lines break between words, and each continuation line begins with the indent. A word longer than
// the room is cut: at width 12 with a two-space indent, each piece holds 10 characters, as in
// /a/very/lo.
TEST(DriverDisplay, WordsWrapToTheWidthBetweenWords) {
  EXPECT_EQ(WrapWords("dsz: the transfer ended well", 79, "  "),
            (std::vector<std::string>{"dsz: the transfer ended well"}));
  EXPECT_EQ(WrapWords("one two three four", 9, "  "),
            (std::vector<std::string>{"one two", "  three", "  four"}));
  EXPECT_EQ(
      WrapWords("a /a/very/long/path/that/does/not/fit", 12, "  "),
      (std::vector<std::string>{"a", "  /a/very/lo", "  ng/path/th", "  at/does/no", "  t/fit"}));
  for (const std::string& line :
       WrapWords(std::string(300, 'x') + " " + std::string(100, 'y'), kLineWidth, "  ")) {
    EXPECT_LE(line.size(), kLineWidth) << line;
  }
}

// 9318.4 bytes/s divided by 1024 gives 9.1 KiB/s, and 3725 s is 1:02:05; with an unknown total
// only the bytes so far are shown. A name that is too long loses its start behind ..., so its end
// and the figures stay within kLineWidth.
TEST(DriverDisplay, TheProgressLineFitsAndSaysWhatIsOnItsWay) {
  EXPECT_EQ(ProgressLine("remote.bin", 524288, 1048699, 9318.4, 57.3),
            "  remote.bin  524288 of 1048699 bytes  9.1 KiB/s  0:57");
  EXPECT_EQ(ProgressLine("f", 10, std::nullopt, 10, 3725), "  f  10 bytes  10 bytes/s  1:02:05");
  std::string line = ProgressLine(std::string(200, 'n') + "-end.bin", 1, 2, 3, 4);
  EXPECT_LE(line.size(), kLineWidth);
  EXPECT_TRUE(line.starts_with("  ...nnn")) << line;
  EXPECT_NE(line.find("n-end.bin  1 of 2 bytes  3 bytes/s  0:04"), std::string::npos) << line;
  EXPECT_EQ(RateText(3.5 * 1024 * 1024), "3.5 MiB/s");
}

}  // namespace
}  // namespace zolmar::drivers
