// The drivers' pure parts: what a command line asks for, which device a port names, the lock
// file's form, DOS wildcards, and where zolmar-shell looks for a driver word.
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "drivers/command.h"
#include "drivers/dos_names.h"
#include "drivers/serial_line.h"
#include "shell/command_line.h"
#include "shell/driver_lookup.h"

namespace zolmar::drivers {
namespace {

// The arguments a driver gets: the words zolmar-shell splits its line into.
std::vector<std::string> Words(std::string_view line) {
  // Only the words of the split are kept, so each parser gets the same word list that zolmar-shell
  // hands a driver.
  return shell::SplitCommandLine(line).words;
}

// Only -r and -G are options here: in "sb -y" the "-y" lands in files. dsz keeps a receive
// directory as typed, backslashes and all.
TEST(DriverCommand, DszFormsOfTheMenus) {
  const struct {
    const char* line;
    Protocol protocol;
    bool send;
    bool resume;
    const char* directory;
    std::vector<std::string> files;
  } cases[] = {
      {"port 1 rz receive\\", Protocol::kZmodem, false, false, "receive\\", {}},
      {"port 1 rz", Protocol::kZmodem, false, false, "", {}},
      {"port 1 rz -r C:\\IN\\", Protocol::kZmodem, false, true, "C:\\IN\\", {}},
      {"PORT 2 RB -G in", Protocol::kYmodem, false, false, "in", {}},
      {"port /dev/ttyUSB0 sz a.bin b\\c.txt",
       Protocol::kZmodem,
       true,
       false,
       "",
       {"a.bin", "b\\c.txt"}},
      {"port 1 sb -y", Protocol::kYmodem, true, false, "", {"-y"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TransferRequest request = ParseDsz(Words(c.line));
    EXPECT_EQ(request.protocol, c.protocol);
    EXPECT_EQ(request.send, c.send);
    EXPECT_EQ(request.resume, c.resume);
    EXPECT_EQ(request.directory, c.directory);
    EXPECT_EQ(request.files, c.files);
    // The rate is optional; a dsz line leaves it empty, while a superk line sets it from its s
    // word.
    EXPECT_FALSE(request.rate) << "no dsz line carries a rate";
  }
  // Rejected: an empty line, no protocol word, no "port" word, an unknown protocol, a send with no
  // file, and a receive given two names.
  for (const char* bad :
       {"", "port 1", "1 rz", "port 1 xz", "port 1 sz", "port 1 rz a b", "port 1 rb -g a b"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(ParseDsz(Words(bad)), UsageError);
  }
}

// The words are p<port>, s<rate>, m, the mode and f, then the names. "j" in the mode sets
// long_packets. A single-file receive ("rs") splits its one path into a directory with "/"
// separators and receive_as: "C:\IN\FOO.ZIP" gives "C:/IN/" and "FOO.ZIP". A batch receive ("rsb")
// keeps its directory as typed.
TEST(DriverCommand, SuperkFormsOfTheMenus) {
  const struct {
    const char* line;
    bool send;
    unsigned rate;
    bool long_packets;
    const char* directory;
    const char* receive_as;
    std::vector<std::string> files;
  } cases[] = {
      {"p2 s9600 m rs f C:\\IN\\FOO.ZIP", false, 9600, false, "C:/IN/", "FOO.ZIP", {}},
      {"p2 s9600 m rs f FOO.ZIP", false, 9600, false, "", "FOO.ZIP", {}},
      {"p1 s1200 m ss f a.bin", true, 1200, false, "", "", {"a.bin"}},
      {"p1 s2400 m rsb f in\\", false, 2400, false, "in\\", "", {}},
      {"p1 s2400 m rsb f", false, 2400, false, "", "", {}},
      {"p1 s9600 m rjb f in", false, 9600, true, "in", "", {}},
      {"p1 s1200 m ssb f a b", true, 1200, false, "", "", {"a", "b"}},
      {"ptty s9600 m sjb f a", true, 9600, true, "", "", {"a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TransferRequest request = ParseSuperk(Words(c.line));
    EXPECT_EQ(request.protocol, Protocol::kKermit);
    EXPECT_EQ(request.send, c.send);
    EXPECT_EQ(request.rate, c.rate);
    EXPECT_EQ(request.long_packets, c.long_packets);
    EXPECT_EQ(request.directory, c.directory);
    EXPECT_EQ(request.receive_as, c.receive_as);
    EXPECT_EQ(request.files, c.files);
  }
  // Rejected: missing words, a send with no file or with two files, a rate not accepted (1234), an
  // "rs" name ending in a separator, an unknown mode, no p word, and x where f belongs.
  for (const char* bad :
       {"", "p1 s1200", "p1 s1200 m ss f", "p1 s1200 m ss f a b", "p1 s1234 m rsb f",
        "p1 s1200 m rs f in\\", "p1 s1200 m zz f", "s1200 m rsb f", "p1 s1200 m rsb x"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(ParseSuperk(Words(bad)), UsageError);
  }
}

// A port number n from 1 up, bare or after COM, names /dev/ttyS(n-1), so "4" gives ttyS3. A path
// is passed through, and TTY names /dev/tty. Zero, empty, text, a trailing letter and a sign are
// rejected.
TEST(DriverCommand, PortsNameDevices) {
  EXPECT_EQ(PortDevice("1"), "/dev/ttyS0");
  EXPECT_EQ(PortDevice("4"), "/dev/ttyS3");
  EXPECT_EQ(PortDevice("COM2"), "/dev/ttyS1");
  EXPECT_EQ(PortDevice("/dev/ttyUSB0"), "/dev/ttyUSB0");
  EXPECT_EQ(PortDevice("TTY"), "/dev/tty");
  for (const char* bad : {"0", "COM0", "", "x", "1a", "-1"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(PortDevice(bad), UsageError);
  }
}

// The lock name is "LCK.." plus the device path after /dev/, with any further "/" turned to "_".
// The text is the process number right-aligned in ten columns plus a newline, so 1234 is six
// spaces, "1234" and "\n".
TEST(DriverLock, FileNameAndText) {
  EXPECT_EQ(LockFileName("/dev/ttyS0"), "LCK..ttyS0");
  EXPECT_EQ(LockFileName("/dev/ttyUSB0"), "LCK..ttyUSB0");
  EXPECT_EQ(LockFileName("/dev/pts/3"), "LCK..pts_3");
  EXPECT_EQ(LockFileText(1234), "      1234\n");
  EXPECT_EQ(LockFileOwner("      1234\n"), 1234);
  EXPECT_EQ(LockFileOwner("1234"), 1234);                          // no newline
  EXPECT_EQ(LockFileOwner("      1234 minicom alice\n"), 1234);    // minicom's form
  // The length argument keeps the embedded zero bytes, which a plain C string would cut off.
  EXPECT_EQ(LockFileOwner(std::string("\xD2\x04\0\0", 4)), 1234);  // binary, of old
  // No owner is read from empty or blank text, non-digits, zero, digits broken by a letter, or an
  // eleven-digit number.
  for (std::string bad : {"", "   \n", "abc\n", "0000000000\n", "12x4\n", "99999999999\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(LockFileOwner(bad));
  }
}

// Matching ignores case ("*.BIN" matches "a.bin"). "?" takes exactly one character, "*.*" needs a
// dot in the name, brackets are literal characters, and a run of stars matches like one.
TEST(DriverNames, Wildcards) {
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*", "a.bin", true},         {"*.BIN", "a.bin", true},    {"?.bin", "ab.bin", false},
      {"a*b*c", "aXbYc", true},     {"a*b*c", "aXbY", false},    {"*.*", "noext", false},
      {"[a].txt", "[a].txt", true}, {"[a].txt", "a.txt", false}, {"**x", "x", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
  }
}

// A driver word is one of the bare names, in any case; an extension, a path or a variant name is
// not a driver word.
TEST(DriverLookup, DriverWordsAndFolders) {
  for (const char* word : {"dsz", "DSZ", "Lynx", "superk", "mlink16", "cmodem", "jmodem"}) {
    EXPECT_TRUE(shell::IsDriverWord(word)) << word;
  }
  for (const char* word : {"dsz.com", "sz", "lynx2", "", "./dsz"}) {
    EXPECT_FALSE(shell::IsDriverWord(word)) << word;
  }
  // The lib/zolmar/drivers folder is taken beside the bin folder's parent, then the drivers folder
  // inside bin. A non-empty user folder comes last, and an empty one is left out.
  EXPECT_EQ(shell::DriverFolders("/usr/bin", "/home/u/adapters"),
            (std::vector<std::string>{"/usr/lib/zolmar/drivers", "/usr/bin/drivers",
                                      "/home/u/adapters"}));
  EXPECT_EQ(shell::DriverFolders("/opt/z/usr/bin", ""),
            (std::vector<std::string>{"/opt/z/usr/lib/zolmar/drivers", "/opt/z/usr/bin/drivers"}));
}

}  // namespace
}  // namespace zolmar::drivers
