// zolmar-setup: the installation it makes (param.dat to the byte, the screens) runs zolmar as
// written, and every value it cannot write, or a directory it would overwrite, is refused with
// nothing written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "harness/installation.h"

namespace zolmar::e2e {
namespace {

namespace fs = std::filesystem;

// Runs zolmar-setup with the test's temporary directory as its working directory, so a relative
// DIR, --receive or --home resolves inside it. Standard input is empty, and the 10 second timeout
// fails a hung setup instead of blocking the suite.
RedirectedRun RunSetup(const TempDir& dir, std::vector<std::string> args) {
  RunOptions options;
  options.program = kZolmarSetup;
  options.args = std::move(args);
  options.directory = dir.path();
  options.timeout = 10s;
  return RunRedirected(options, "");
}

// zolmar-setup's helper, in lib/zolmar beside the bin/ of the program.
std::string HelperOf(const fs::path& setup) {
  // Two parent_path steps climb from the program to its prefix: /x/bin/zolmar-setup gives /x, then
  // /x/lib/zolmar/zolmar-setup-helper.
  return (setup.parent_path().parent_path() / "lib/zolmar/zolmar-setup-helper").string();
}

// Every value, the last included, ends in CR LF, so {"1", "2"} gives "1\r\n2\r\n" (6 bytes); an
// empty list gives an empty string.
std::string Lines(std::initializer_list<std::string> values) {
  std::string bytes;
  for (const auto& value : values) bytes += value + "\r\n";
  return bytes;
}

// Read in binary so CR LF pairs and non-ASCII bytes come back unchanged for a byte-for-byte
// comparison with what setup copied.
std::string SourceScreen(const char* name) {
  std::ifstream in(std::string(kSourceDir) + "/data/screens/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// zolmar in the directory, with a command interpreter that only records: the command lines of
// B8 (ZMODEM receive), which carry the port and the receive path.
std::vector<std::string> BatchReceiveLines(const std::string& directory, const TempDir& log) {
  RunOptions options;
  options.directory = directory;
  // With run_lines false the interpreter only logs each command line and runs none of them, so no
  // transfer program is needed; ReadCommandLines then returns what zolmar asked it to run.
  options.env["COMSPEC"] = WriteRecordingInterpreter(log, /*run_lines=*/false);
  PtySession session(options);
  // EXPECT rather than ASSERT because the function returns a value; after a failed wait it still
  // reads the log, and the caller's comparison shows what was recorded.
  EXPECT_TRUE(session.WaitForText("What kind of transfer?")) << session.ScreenText();
  session.Type("B8");
  EXPECT_EQ(session.WaitForExit(), 0) << session.ScreenText();
  return ReadCommandLines(log);
}

TEST(Setup, MakesAnInstallationThatZolmarRunsAsWritten) {
  TempDir dir;
  RedirectedRun run =
      RunSetup(dir, {dir / "inst", "--port", "/dev/ttyUSB0", "--receive", dir / "in"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The five lines in order: port, receive path with a trailing slash, YES (copy mode off), home
  // (the install directory when no --home is given), and the receive path without the slash.
  EXPECT_EQ(dir.Read("inst/param.dat"),
            Lines({"/dev/ttyUSB0", dir / "in/", "YES", dir / "inst", dir / "in"}));
  for (const char* name : kScreenNames)
    EXPECT_EQ(dir.Read("inst/" + std::string(name)), SourceScreen(name)) << name;
  EXPECT_TRUE(fs::is_directory(dir / "in"));
  std::size_t files = 0;
  // Counts every entry in inst, so a leftover temporary file from setup would change the total.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir / "inst")) ++files;
  EXPECT_EQ(files, 6u);  // param.dat and the screens, nothing left behind
  // Checked only when the device is absent on the test machine: setup still exits 0, as asserted
  // above, but warns on stderr.
  if (!fs::exists("/dev/ttyUSB0")) {
    EXPECT_NE(run.err.find("/dev/ttyUSB0 is not a serial device now"), std::string::npos)
        << run.err;
  }

  TempDir log;
  // The receive path keeps its trailing slash from param.dat's second line, and the command line
  // ends with it.
  EXPECT_EQ(BatchReceiveLines(dir / "inst", log),
            (std::vector<std::string>{"dsz port /dev/ttyUSB0 rz " + dir / "in/", "cls"}));
}

// A name under /dev/serial/by-id, as the README advises: a line of a row without an
// implementation may be too long with it (mlink16 port... speed 9600 rm ...), which stops no
// transfer.
constexpr const char* kLongPort = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";

TEST(Setup, WritesEachValueSoThatItComesBackWhole) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // after DIR; "@" stands for the test's directory
    std::vector<std::string> values;
  };
  const std::vector<Case> cases = {
      {"relative paths, a port number",
       {"--port", "1", "--receive", "in/"},
       {"1", "@/in/", "YES", "@/inst", "@/in"}},
      {"tty, a home directory",
       {"--port", "tty", "--receive", "@/in", "--home", "@/home"},
       {"tty", "@/in/", "YES", "@/home", "@/in"}},
      {"a blank in a directory only zolmar changes to; one at the end is quoted",
       {"--port", "1", "--receive", "in", "--home", "@/my home "},
       {"1", "@/in/", "YES", "\"@/my home \"", "@/in"}},
      {"a long port: a line without a driver would be too long, every other one fits",
       {"--port", kLongPort, "--receive", "@/received-files"},
       {kLongPort, "@/received-files/", "YES", "@/inst", "@/received-files"}},
      {"a comma is quoted",
       {"--port", "/dev/ttyS0", "--receive", "@/a,b"},
       {"/dev/ttyS0", "\"@/a,b/\"", "YES", "@/inst", "\"@/a,b\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Replaces every '@' with the case's own directory, so expected absolute paths can be written
    // before that directory exists.
    auto here = [&](std::string text) {
      for (auto at = text.find('@'); at != std::string::npos; at = text.find('@'))
        text.replace(at, 1, dir.path());
      return text;
    };
    // DIR is the relative "inst", so it lands under the case's directory through RunSetup's
    // working directory, and the values expect "@/inst".
    std::vector<std::string> args = {"inst"};
    for (const auto& arg : c.args) args.push_back(here(arg));
    RedirectedRun run = RunSetup(dir, args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::string expected;
    for (const auto& value : c.values) expected += here(value) + "\r\n";
    EXPECT_EQ(dir.Read("inst/param.dat"), expected);
  }
}

// zolmar reads a param.dat in UTF-8 as the PC characters it shows and gives them back in UTF-8.
TEST(Setup, APcCharacterInAPathComesThroughToTheCommandLine) {
  TempDir dir;
  const std::string received = dir / "re\xc3\xa7u";  // "reçu"
  RedirectedRun run = RunSetup(dir, {"inst", "--port", "1", "--receive", received});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The path goes into param.dat as its UTF-8 bytes, unchanged, with the slash added on the second
  // line.
  EXPECT_EQ(dir.Read("inst/param.dat"),
            Lines({"1", received + "/", "YES", dir / "inst", received}));
  EXPECT_TRUE(fs::is_directory(received));
  TempDir log;
  // The same bytes reach the recorded command line, so zolmar's conversion to PC characters and
  // back loses nothing.
  EXPECT_EQ(BatchReceiveLines(dir / "inst", log),
            (std::vector<std::string>{"dsz port 1 rz " + received + "/", "cls"}));
}

TEST(Setup, CopyModeUsesTheDszOfTheHomeDirectory) {
  TempDir dir;
  dir.Write("home/DSZ.COM", "mine");
  RedirectedRun run =
      RunSetup(dir, {"inst", "--port", "2", "--receive", "in", "--home", "home", "--copy-mode"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(dir.Read("inst/param.dat"), Lines({"2", dir / "in/", "NO", dir / "home", dir / "in"}));
  EXPECT_EQ(dir.Read("home/DSZ.COM"), "mine");
  EXPECT_FALSE(dir.Exists("home/dsz.com"));
}

// The screens, the dsz driver and the helper are found beside the program, through a symbolic
// link too, so an unpacked package works wherever it lies.
TEST(Setup, FindsWhatItCopiesBesideItselfWhereverItLies) {
  TempDir dir;
  // Builds a relocated prefix (bin, lib/zolmar, share/zolmar) whose screens hold marker text, so
  // the checks show they were copied from here and not from the source tree.
  dir.MakeDirectory("layout/bin");
  dir.MakeDirectory("layout/lib/zolmar");
  fs::copy_file(kZolmarSetup, dir / "layout/bin/zolmar-setup");
  fs::copy_file(HelperOf(kZolmarSetup), dir / "layout/lib/zolmar/zolmar-setup-helper");
  for (const char* name : kScreenNames)
    dir.Write("layout/share/zolmar/" + std::string(name), std::string("screen ") + name);
  dir.Write("layout/lib/zolmar/drivers/dsz", "the driver", 0755);
  dir.MakeDirectory("elsewhere");
  // Setup is started through a link in elsewhere, so it must resolve its own path through the link
  // to find the layout.
  fs::create_symlink(dir / "layout/bin/zolmar-setup", dir / "elsewhere/zolmar-setup");
  dir.MakeDirectory("home");

  RunOptions options;
  options.program = dir / "elsewhere/zolmar-setup";
  options.args = {"inst", "--port", "1", "--receive", "in", "--home", "home", "--copy-mode"};
  options.directory = dir.path();
  RedirectedRun run = RunRedirected(options, "");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  for (const char* name : kScreenNames)
    EXPECT_EQ(dir.Read("inst/" + std::string(name)), std::string("screen ") + name);
  // Copy mode with an empty home copies lib/zolmar/drivers/dsz there under the name dsz.com.
  EXPECT_EQ(dir.Read("home/dsz.com"), "the driver");
  EXPECT_EQ(dir.Read("inst/param.dat"), Lines({"1", dir / "in/", "NO", dir / "home", dir / "in"}));

  // With one screen gone, setup exits 1 naming the missing file, and inst2 is never created:
  // everything is checked before anything is written.
  fs::remove(dir / "layout/share/zolmar/rate.bsv");
  options.args = {"inst2", "--port", "1", "--receive", "in"};
  run = RunRedirected(options, "");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("no screen " + dir / "layout/share/zolmar/rate.bsv"), std::string::npos)
      << run.err;
  EXPECT_FALSE(dir.Exists("inst2"));

  fs::remove(dir / "layout/lib/zolmar/zolmar-setup-helper");
  // The initializer list copies options.args before the loop reassigns it, so the first pass still
  // runs the inst2 install and the second runs --check.
  for (const auto& args : {options.args, std::vector<std::string>{"--check", "inst"}}) {
    options.args = args;
    run = RunRedirected(options, "");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("is zolmar installed whole?"), std::string::npos) << run.err;
  }
  EXPECT_FALSE(dir.Exists("inst2"));
}

// Values that cannot be written end with exit 1 and usage errors with exit 2; in every case
// neither inst nor the receive directory may exist afterwards.
TEST(Setup, RefusesWhatItCannotWriteAndWritesNothing) {
  struct Case {
    std::vector<std::string> args;  // after DIR
    const char* message;
    int exit_code;
  };
  const std::string long_name(100, 'x');
  // The blank in home is refused only with --copy-mode, where home goes into the copy command
  // line; the earlier test accepted "my home " without it.
  const std::vector<Case> cases = {
      {{"--port", "1", "--receive", "a\"b"}, "holds a double quote", 1},
      {{"--port", "1", "--receive", "my files"}, "holds a blank", 1},
      {{"--port", "1", "--receive", "in", "--home", "a\tb"}, "holds a tab", 1},
      {{"--port", "1", "--receive", "in", "--home", "my home", "--copy-mode"}, "holds a blank", 1},
      {{"--port", "C:\\COM1", "--receive", "in"}, "holds a backslash", 1},
      {{"--port", "/dev/ttyS0\n", "--receive", "in"}, "holds a line end", 1},
      {{"--port", "1", "--receive", "in\r"}, "holds a control character", 1},
      {{"--port", "1", "--receive", "\xe6\x97\xa5"}, "(code page 437) lacks", 1},
      {{"--port", "1", "--receive",
        "a\xc2\xa0"
        "b"},
       "(code page 437) lacks",
       1},
      {{"--port", "0", "--receive", "in"}, "the port must be", 1},
      {{"--port", "COM1", "--receive", "in"}, "the port must be", 1},
      {{"--port", "1", "--receive", long_name}, "too long", 1},
      // superk p... s9600 m rs f RECEIVE/ and one byte of a typed name: 125 bytes
      {{"--port", kLongPort, "--receive", "received-files12"}, "too long", 1},
      // copy HOME\dsz.com RECEIVE, the line every copy-mode receive starts with
      {{"--port", "1", "--receive", std::string(30, 'r'), "--home", std::string(70, 'h'),
        "--copy-mode"},
       "too long",
       1},
      {{"--port", "1", "--receive", "file"}, "is not a directory", 1},
      {{"--port", "1"}, "usage:", 2},
      {{"--receive", "in", "--port"}, "usage:", 2},
      {{"--port", "1", "--receive", "in", "--speed", "9600"}, "unknown option: --speed", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    TempDir dir;
    // A regular file named "file" in every case gives the "is not a directory" case a
    // non-directory at the receive path; the other cases do not use it.
    dir.Write("file", "");
    std::vector<std::string> args = {"inst"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RedirectedRun run = RunSetup(dir, args);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(dir.Exists("inst"));
    EXPECT_FALSE(dir.Exists("in"));
  }
}

TEST(Setup, OverwritesAnInstallationOnlyWhenForced) {
  // Three spellings of existing names, so the check for an existing installation ignores case.
  for (const char* existing : {"PARAM.DAT", "param.dat", "Batch.BSV"}) {
    SCOPED_TRACE(existing);
    TempDir dir;
    dir.Write(std::string("inst/") + existing, "theirs");
    const std::vector<std::string> args = {"inst", "--port", "1", "--receive", "in"};
    RedirectedRun refused = RunSetup(dir, args);
    EXPECT_EQ(refused.exit_code, 1);
    // The message must say "already holds" and name the file as found on disk, in its own case.
    EXPECT_NE(refused.err.find("already holds"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find(existing), std::string::npos) << refused.err;
    EXPECT_EQ(dir.Read(std::string("inst/") + existing), "theirs");
    EXPECT_FALSE(dir.Exists("in"));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir / "inst")) ++files;
    // Refusal leaves inst holding just the one existing file: nothing was written beside it.
    EXPECT_EQ(files, 1u);

    std::vector<std::string> forced = args;
    forced.push_back("--force");
    // The same arguments with --force succeed and write the usual param.dat over the refused
    // directory.
    RedirectedRun run = RunSetup(dir, forced);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(dir.Read("inst/param.dat"),
              Lines({"1", dir / "in/", "YES", dir / "inst", dir / "in"}));
  }
}

// What the directory holds under the names written is replaced, never written through: its
// owner may have put there a link to somebody else's file, or a FIFO that would block the writer.
TEST(Setup, ReplacesLinksAndFifosAtItsNamesWithoutWritingThroughThem) {
  TempDir dir;
  // Mode 0600 is recorded so that a chmod through a link would be seen, not only a write.
  dir.Write("victim", "precious", 0600);
  dir.MakeDirectory("elsewhere");
  dir.MakeDirectory("inst");
  dir.MakeDirectory("home");
  // Two names in different cases link to the victim, param.dat links to a directory, and rate.bsv
  // is a FIFO, which a writer opening it would wait on until a reader appeared.
  fs::create_symlink(dir / "victim", dir / "inst/batch.bsv");
  fs::create_symlink(dir / "victim", dir / "inst/TTYPE.BSV");
  fs::create_symlink(dir / "elsewhere", dir / "inst/param.dat");
  ASSERT_EQ(::mkfifo((dir / "inst/rate.bsv").c_str(), 0644), 0);

  RedirectedRun run = RunSetup(dir, {"inst", "--port", "1", "--receive", "in", "--force"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(dir.Read("victim"), "precious");
  EXPECT_EQ(fs::status(dir / "victim").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  // Nothing may be created inside the directory that param.dat pointed to.
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
  for (const char* name : kScreenNames) {
    // symlink_status looks at the entry itself, so a link left in place fails even if its target
    // held the right bytes.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / ("inst/" + std::string(name)))))
        << name;
    EXPECT_EQ(dir.Read("inst/" + std::string(name)), SourceScreen(name)) << name;
  }
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "inst/param.dat")));
  EXPECT_EQ(dir.Read("inst/param.dat"), Lines({"1", dir / "in/", "YES", dir / "inst", dir / "in"}));
}

// The shipped screens show the rows whose protocol has no Linux implementation in dark grey, with
// a mark and a note that says why; the other rows keep their colours.
TEST(Setup, TheShippedScreensMarkTheRowsWithoutAnImplementation) {
  struct Case {
    const char* keys;
    const char* title;
    std::vector<std::string> marked;
    std::vector<std::string> working;
  };
  // Marked rows must show colour index 8 and working rows 7; each row text needs only to be found
  // somewhere on the submenu's screen.
  const std::vector<Case> cases = {
      {"S",
       "Single file transfer",
       {"Send a file            JMODEM \u00b0", "Receive a file         JMODEM \u00b0"},
       {"Send a file            SuperK *"}},
      {"B",
       "Batch transfer",
       {"Lynx \u00b0", "MLink * \u00b0", "CModem \u00b0"},
       {"SuperK * (rsb, ssb)", "DSZ Zmodem", "DSZ Ymodem-g"}},
      {"F", "Recovery of a failed transfer", {"Lynx recovery receive \u00b0"}, {"DSZ Zmodem"}},
  };
  TempDir dir;
  // One installation serves all cases; each case starts a fresh zolmar session in inst and leaves
  // it with Escape.
  ASSERT_EQ(RunSetup(dir, {"inst", "--port", "1", "--receive", "in"}).exit_code, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    RunOptions options;
    options.directory = dir / "inst";
    PtySession session(options);
    ASSERT_TRUE(session.WaitForText("What kind of transfer?")) << session.ScreenText();
    session.Type(c.keys);
    ASSERT_TRUE(session.WaitForText(c.title)) << session.ScreenText();
    EXPECT_TRUE(session.WaitForText("\u00b0 no Linux implementation (grey rows)"))
        << session.ScreenText();
    // The colour of the row's first letter: dark grey (bright black), or light grey.
    auto colour_of = [&](const std::string& text) {
      // Scans rows 1 to 25 and takes the first that holds the text; a text shown on two rows is
      // judged by the upper one.
      for (int row = 1; row <= 25; ++row) {
        std::string line = session.Row(row);
        std::size_t at = line.find(text);
        if (at == std::string::npos) continue;
        int column = 1;  // cells before it: UTF-8 bytes that start a character
        for (std::size_t i = 0; i < at; ++i) column += (line[i] & 0xC0) != 0x80;
        return session.CellAt(row, column).fg_index;
      }
      ADD_FAILURE() << "no " << text << " on\n" << session.ScreenText();
      // -1 matches neither 7 nor 8, so the caller's expectation fails too and names the row.
      return -1;
    };
    for (const std::string& row : c.marked) EXPECT_EQ(colour_of(row), 8) << row;
    for (const std::string& row : c.working) EXPECT_EQ(colour_of(row), 7) << row;
    // One Escape from the submenu is expected to end zolmar with status 0 before the next case
    // starts a new session.
    session.Type("\x1b");
    EXPECT_EQ(session.WaitForExit(), 0);
  }
}

TEST(Setup, TheExampleParameterFileGivesTheValuesItExplains) {
  TempDir dir;
  std::ifstream in(std::string(kSourceDir) + "/data/param.dat.example", std::ios::binary);
  // The example file goes in unchanged beside the source screens, with no setup run, so this
  // checks the example as shipped.
  dir.Write("param.dat", std::string(std::istreambuf_iterator<char>(in), {}));
  for (const char* name : kScreenNames) dir.Write(name, SourceScreen(name));
  TempDir log;
  EXPECT_EQ(BatchReceiveLines(dir.path(), log),
            (std::vector<std::string>{"dsz port /dev/ttyUSB0 rz /srv/zolmar/receive/", "cls"}));
}

}  // namespace
}  // namespace zolmar::e2e
