// zolmar-bsv as people use it: the real program on files in a temporary directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness/harness.h"

namespace zolmar::e2e {
namespace {

namespace fs = std::filesystem;

// A screen image file: header FDh, B800:0000, the length of the data, then the data.
std::string MakeImage(const std::string& data) {
  // Each 16-bit word goes out low byte first, so a length of 4000 (0x0FA0) is written as A0 then
  // 0F, and the header is always 7 bytes.
  std::string file = "\xfd";
  for (unsigned word : {0xB800u, 0u, static_cast<unsigned>(data.size())}) {
    file += static_cast<char>(word & 0xFF);
    file += static_cast<char>(word >> 8);
  }
  return file + data;
}

// Every character with attributes that run through all 256 values.
std::string AllCharacters() {
  std::string data;
  // 2000 cells fill an 80 by 25 screen, each cell a character byte followed by its attribute byte.
  for (int cell = 0; cell < 2000; ++cell) {
    data += static_cast<char>(cell & 0xFF);
    // Since 7 is odd, cell * 7 takes every value mod 256 once in each run of 256 cells; adding
    // cell / 256 shifts each run, so cell 256 gets attribute 1 where cell 0 got 0, and the same
    // character meets a different attribute.
    data += static_cast<char>((cell * 7 + cell / 256) & 0xFF);
  }
  return data;
}

// The text of terminal output without its escape sequences.
std::string StripEscapes(const std::string& output) {
  std::string text;
  for (std::size_t i = 0; i < output.size(); ++i) {
    if (output[i] == '\x1b') {
      // Skips from the ESC, past the byte after it, to the first of these final letters; the
      // loop's ++i then steps over that letter, and without one the rest of the output is dropped.
      i = output.find_first_of("ABCDHJKmsu", i + 2);
      if (i == std::string::npos) break;
    } else {
      text += output[i];
    }
  }
  return text;
}

std::string ReadSourceFile(const std::string& relative) {
  std::ifstream in(std::string(kSourceDir) + "/" + relative, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Runs zolmar-bsv with the temporary directory as its working directory, so relative names in args
// are read and written there.
RedirectedRun Bsv(const TempDir& dir, std::vector<std::string> args,
                  std::map<std::string, std::string> env = RunOptions::DefaultEnvironment()) {
  RunOptions options;
  options.program = kZolmarBsv;
  options.args = std::move(args);
  options.directory = dir.path();
  options.env = std::move(env);
  return RunRedirected(options, "");
}

TEST(BsvTest, CheckedInScreensAreWhatTheirSourcesBuild) {
  TempDir dir;
  // Each checked-in screen must equal, byte for byte, what build makes from the .txt source beside
  // it.
  for (const char* name : {"TTYPE.BSV", "single.bsv", "batch.bsv", "rate.bsv", "recovr.bsv"}) {
    SCOPED_TRACE(name);
    std::string source = std::string(kSourceDir) + "/data/screens/" + name + ".txt";
    RedirectedRun run = Bsv(dir, {"build", source, name});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::string checked_in = ReadSourceFile(std::string("data/screens/") + name);
    // 4007 bytes: the 7-byte header plus 2000 cells of 2 bytes.
    EXPECT_EQ(checked_in.size(), 4007u);
    EXPECT_TRUE(dir.Read(name) == checked_in) << "rebuild it: zolmar-bsv build " << source << " "
                                              << "data/screens/" << name;
  }
}

TEST(BsvTest, ShowDrawsTheGlyphsAndColoursOfTheScreen) {
  TempDir dir;
  // Cells 1 to 4 are C9h on 1Eh, 01h on 8Ch, CDh on 07h and A on 07h; the other 1996 cells are
  // blanks on 17h.
  std::string data = std::string("\xc9\x1e\x01\x8c\xcd\x07", 6) + std::string("A\x07", 2);
  for (int cell = 4; cell < 2000; ++cell) data += std::string(" \x17", 2);
  dir.Write("menu.bsv", MakeImage(data));
  RunOptions options;
  options.program = kZolmarBsv;
  options.args = {"show", "menu.bsv"};
  options.directory = dir.path();
  options.rows = 30;  // room below the picture for the shell's next line
  PtySession session(options);
  ASSERT_EQ(session.WaitForExit(), 0);
  EXPECT_EQ(session.RowText(1).substr(0, 12),
            "\xe2\x95\x94\xe2\x98\xba\xe2\x95\x90"
            "A");  // ╔☺═A
  // Attribute 1Eh: the high nibble 1 gives the blue background, the low nibble E the bright
  // foreground.
  Cell frame = session.CellAt(1, 1);
  EXPECT_EQ(frame.fg_index, 11);  // yellow: bright brown
  EXPECT_EQ(frame.bg_index, 4);   // blue
  EXPECT_FALSE(frame.blink);
  // Attribute 8Ch: bit 7 makes the cell blink, the background is 0 and the foreground is C.
  Cell smiley = session.CellAt(1, 2);
  EXPECT_EQ(smiley.fg_index, 9);  // bright red
  EXPECT_EQ(smiley.bg_index, 0);
  EXPECT_TRUE(smiley.blink);
  // Row 25, column 80 is the 2000th cell, a blank on 17h, so the blue reaches the last cell.
  EXPECT_EQ(session.CellAt(25, 80).bg_index, 4);
  // The colours are reset behind the picture.
  EXPECT_EQ(session.CellAt(26, 1).bg_index, -1);
}

// show and to-ansi --utf8 send the colours as zolmar would on the same terminal.
TEST(BsvTest, ShowAndUtf8ArtUseThePaletteTheTerminalTakes) {
  // An fg_index of -1 marks the 24-bit case, where the colours are checked by RGB value instead of
  // palette index.
  struct Case {
    const char* term;
    const char* colour_term;
    int fg_index;  // brown on light grey
    int bg_index;
    std::uint32_t fg_rgb;
    std::uint32_t bg_rgb;
    const char* sgr;
  };
  // The cell is DBh on 76h, brown (6) on light grey (7): 0xAA5500 and 0xAAAAAA are sent as
  // 170;85;0 and 170;170;170 in 24-bit colour, as indices 130 and 248 with 256 colours, and as
  // codes 33 and 47 with sixteen.
  const Case kCases[] = {
      {"xterm", "truecolor", -1, -1, 0xAA5500, 0xAAAAAA, "\x1b[0;38;2;170;85;0;48;2;170;170;170m"},
      {"xterm-256color", "", 130, 248, 0, 0, "\x1b[0;38;5;130;48;5;248m"},
      {"xterm", "", 3, 7, 0, 0, "\x1b[0;33;47m"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "TERM=" << c.term << " COLORTERM=" << c.colour_term);
    TempDir dir;
    dir.Write("brown.bsv", MakeImage(std::string("\xdb\x76", 2)));
    RunOptions options;
    options.program = kZolmarBsv;
    options.args = {"show", "brown.bsv"};
    options.directory = dir.path();
    options.env["TERM"] = c.term;
    // An empty colour_term adds no COLORTERM entry.
    if (*c.colour_term) options.env["COLORTERM"] = c.colour_term;
    options.rows = 30;
    PtySession session(options);
    ASSERT_EQ(session.WaitForExit(), 0);
    EXPECT_EQ(session.CellAt(1, 1).fg_index, c.fg_index);
    EXPECT_EQ(session.CellAt(1, 1).bg_index, c.bg_index);
    if (c.fg_index < 0) {
      EXPECT_EQ(session.CellAt(1, 1).fg_rgb, c.fg_rgb);
      EXPECT_EQ(session.CellAt(1, 1).bg_rgb, c.bg_rgb);
    }

    // The same environment is passed so that to-ansi picks the palette that show picked.
    RedirectedRun art = Bsv(dir, {"to-ansi", "--utf8", "brown.bsv", "brown.ans"}, options.env);
    ASSERT_EQ(art.exit_code, 0) << art.err;
    EXPECT_EQ(dir.Read("brown.ans").find(c.sgr), 4u) << "after the opening reset";
    // Converting back with no options must recover the cell whatever palette the art was written
    // in.
    ASSERT_EQ(Bsv(dir, {"from-ansi", "brown.ans", "back.bsv"}).exit_code, 0);
    // Bytes 7 and 8 are the first cell, right after the 7-byte header.
    EXPECT_EQ(dir.Read("back.bsv").substr(7, 2), std::string("\xdb\x76", 2)) << "read back";
  }
}

TEST(BsvTest, ShowOfAShortFileShowsWhatArrivedThenSaysWhatIsWrong) {
  TempDir dir;
  std::string image = MakeImage(std::string(4000, 'x'));
  // The header still announces 4000 bytes, but only 4 follow it: two cells of x on attribute 78h.
  dir.Write("short.bsv", image.substr(0, 7 + 4));
  RedirectedRun run = Bsv(dir, {"show", "short.bsv"});
  EXPECT_EQ(run.exit_code, 1);
  std::string first_row = StripEscapes(run.out.substr(0, run.out.find('\n')));
  // The two x cells arrived; the other 78 columns of row 1 show as blanks.
  EXPECT_EQ(first_row, "xx" + std::string(78, ' '));
  EXPECT_NE(run.err.find("short.bsv: the file is short: the header announces 4000 bytes of "
                         "image, the file holds 4 bytes after the header"),
            std::string::npos)
      << run.err;
}

// One failing run: its arguments, the files written before it, the exit code expected and text
// that must appear on standard error.
struct ErrorCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> files;
  int exit_code;
  std::string message;  // a part of standard error
};

const std::vector<ErrorCase> kErrorCases = {
    {"missing file",
     {"show", "missing.bsv"},
     {},
     1,
     "zolmar-bsv: cannot open missing.bsv: No such file or directory"},
    {"empty file", {"show", "empty.bsv"}, {{"empty.bsv", ""}}, 1, "empty.bsv: the file is empty"},
    {"header cut short",
     {"to-ansi", "five.bsv", "out.ans"},
     {{"five.bsv", std::string("\xfd\x00\xb8\xa0\x0f", 5)}},
     1,
     "five.bsv: the file holds 5 bytes, fewer than the 7 of a screen image header"},
    {"short image not converted",
     {"png", "short.bsv", "out.png"},
     {{"short.bsv", MakeImage(std::string(4000, 'x')).substr(0, 100)}},
     1,
     "short.bsv: the file is short"},
    {"directory for a file", {"from-ansi", ".", "out.bsv"}, {}, 1, "cannot read .: Is a directory"},
    {"ANSI art taller than a screen",
     {"from-ansi", "tall.ans", "out.bsv"},
     {{"tall.ans", std::string(25, '\n') + "x"}},
     1,
     "tall.ans:26: the picture goes on below row 25"},
    {"screen source with a fault",
     {"build", "bad.txt", "out.bsv"},
     {{"bad.txt", "legend\n  K  purple on blue\n"}},
     1,
     "bad.txt:2: \"purple on blue\" is not a colour"},
    {"output directory missing",
     {"build", "bad.txt", "none/out.bsv"},
     {{"bad.txt", "legend\n  . 07\npicture\n" + std::string(25, '\n') + "colours\n" +
                      [] {
                        // 25 colour rows of 80 dots, each the legend's 07, complete the source so
                        // that the run gets as far as writing its output.
                        std::string rows;
                        for (int i = 0; i < 25; ++i) rows += std::string(80, '.') + "\n";
                        return rows;
                      }()}},
     1,
     "cannot write none/out.bsv: No such file or directory"},
    {"no command", {}, {}, 2, "no command given"},
    {"unknown command", {"view", "x.bsv"}, {}, 2, "unknown command view"},
    {"too few arguments", {"to-ansi", "x.bsv"}, {}, 2, "wrong number of arguments (1, expected 2)"},
    {"unknown option", {"show", "--fast", "x.bsv"}, {}, 2, "unknown option --fast"},
};

TEST(BsvTest, BadFilesAndWrongUsageAreNamedAndFail) {
  for (const ErrorCase& c : kErrorCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const auto& [name, bytes] : c.files) dir.Write(name, bytes);
    RedirectedRun run = Bsv(dir, c.args);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // No output is made when a run fails, whichever of the three output names the case used.
    for (const char* output : {"out.ans", "out.bsv", "out.png"}) {
      EXPECT_FALSE(dir.Exists(output)) << output;
    }
    if (c.exit_code == 2) {
      EXPECT_NE(run.err.find("Usage: zolmar-bsv"), std::string::npos);
    }
    // Nothing half-written is left behind.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      // Every entry is checked, not only the three names above, so output left under any other
      // name holding .XXXX or out. is caught too.
      EXPECT_EQ(entry.path().filename().string().find(".XXXX"), std::string::npos);
      EXPECT_EQ(entry.path().filename().string().find("out."), std::string::npos) << entry.path();
    }
  }
}

TEST(BsvTest, AnsiArtInEitherCharacterSetConvertsBackToTheSameImage) {
  TempDir dir;
  dir.Write("all.bsv", MakeImage(AllCharacters()));
  struct Case {
    std::vector<std::string> to_ansi;
    std::vector<std::string> from_ansi;
  };
  const std::vector<Case> cases = {
      {{"to-ansi", "all.bsv", "all.ans"}, {"from-ansi", "all.ans", "back.bsv"}},
      {{"to-ansi", "all.bsv", "all.ans"}, {"from-ansi", "--cp437", "all.ans", "back.bsv"}},
      {{"to-ansi", "--utf8", "all.bsv", "all.ans"}, {"from-ansi", "all.ans", "back.bsv"}},
      {{"to-ansi", "all.bsv", "--utf8", "all.ans"}, {"from-ansi", "all.ans", "--utf8", "back.bsv"}},
  };
  for (const Case& c : cases) {
    // The trace is the total number of arguments: 6, 7, 7 and 8 for the four cases.
    SCOPED_TRACE(c.to_ansi.size() + c.from_ansi.size());
    RedirectedRun to = Bsv(dir, c.to_ansi);
    ASSERT_EQ(to.exit_code, 0) << to.err;
    RedirectedRun from = Bsv(dir, c.from_ansi);
    ASSERT_EQ(from.exit_code, 0) << from.err;
    // Equal files mean every character and attribute byte of the 2000 cells survived both
    // conversions.
    EXPECT_TRUE(dir.Read("back.bsv") == dir.Read("all.bsv"));
  }
}

// Output that is no regular file is written into, not replaced: a FIFO's reader gets the
// picture, standard output given by name gets it, and a symbolic link keeps pointing at the file
// that now holds it.
TEST(BsvTest, OutputGoesIntoFifosStandardOutputAndThroughLinks) {
  TempDir dir;
  dir.Write("all.bsv", MakeImage(AllCharacters()));
  ASSERT_EQ(Bsv(dir, {"to-ansi", "all.bsv", "expected.ans"}).exit_code, 0);
  const std::string expected = dir.Read("expected.ans");

  ASSERT_EQ(::mkfifo((dir / "fifo.ans").c_str(), 0644), 0);
  // Open for reading first, so that the writer does not wait for a reader.
  int reader = ::open((dir / "fifo.ans").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  // The run has ended before anything is read, so all of its output must be in the FIFO by then.
  RedirectedRun to_fifo = Bsv(dir, {"to-ansi", "all.bsv", "fifo.ans"});
  EXPECT_EQ(to_fifo.exit_code, 0) << to_fifo.err;
  std::string from_fifo;
  char buffer[4096];
  // Stops at the first read that gives 0, the end once the writer has closed, or -1, which the
  // non-blocking descriptor gives when nothing is there.
  for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) from_fifo.append(buffer, n);
  ::close(reader);
  EXPECT_TRUE(from_fifo == expected) << from_fifo.size() << " bytes arrived";
  // Still a FIFO afterwards, so it was written into and not replaced by a regular file.
  EXPECT_TRUE(fs::is_fifo(dir / "fifo.ans"));

  for (const char* name : {"-", "/dev/fd/1", "/proc/self/fd/1"}) {
    SCOPED_TRACE(name);
    RedirectedRun run = Bsv(dir, {"to-ansi", "all.bsv", name});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(run.out == expected) << run.out.size() << " bytes on standard output";
  }
  EXPECT_FALSE(dir.Exists("-"));

  // real.ans starts with other content and mode 0600, so the checks below can tell that the output
  // went into this file.
  dir.Write("real.ans", "old");
  ::chmod((dir / "real.ans").c_str(), 0600);
  fs::create_symlink("real.ans", dir / "link.ans");
  // A link to a file that does not exist yet: writing through it must create created.ans and leave
  // the link in place.
  fs::create_symlink("created.ans", dir / "dangling.ans");
  for (const char* link : {"link.ans", "dangling.ans"}) {
    RedirectedRun run = Bsv(dir, {"to-ansi", "all.bsv", link});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(fs::is_symlink(dir / link)) << link;
  }
  EXPECT_TRUE(dir.Read("real.ans") == expected);
  // Mode 0600 still standing shows the file was written into, not swapped for a new one.
  EXPECT_EQ(fs::status(dir / "real.ans").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(dir.Read("created.ans") == expected);
  // Nothing is left beside the files but what was there and what was made.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  // Sorted, the names must be exactly these seven, so no temporary or extra file was left.
  EXPECT_EQ(names, (std::vector<std::string>{"all.bsv", "created.ans", "dangling.ans",
                                             "expected.ans", "fifo.ans", "link.ans", "real.ans"}));
}

TEST(BsvTest, PngSaysSoWhenAnsiloveIsMissing) {
  TempDir dir;
  dir.Write("menu.bsv", MakeImage(AllCharacters()));
  auto env = RunOptions::DefaultEnvironment();
  // PATH holds only the empty temporary directory, so no ansilove can be found on it.
  env["PATH"] = dir.path();  // nothing to run there
  RedirectedRun run = Bsv(dir, {"png", "menu.bsv", "menu.png"}, env);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("cannot make menu.png: ansilove is not installed"), std::string::npos)
      << run.err;
  EXPECT_FALSE(dir.Exists("menu.png"));
}

TEST(BsvTest, PngRendersTheScreenWithAnsilove) {
  if (!fs::exists("/usr/bin/ansilove")) GTEST_SKIP() << "ansilove is not installed";
  TempDir dir;
  dir.MakeDirectory("tmp");
  auto env = RunOptions::DefaultEnvironment();
  // Temporary files go into dir/tmp, which must be empty again once the PNG is made.
  env["TMPDIR"] = dir / "tmp";
  RedirectedRun run =
      Bsv(dir, {"png", std::string(kSourceDir) + "/data/screens/TTYPE.BSV", "menu.png"}, env);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::string png = dir.Read("menu.png");
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  // 640x400: 80 columns of 8 pixels, 25 rows of 16.
  EXPECT_EQ(png.substr(16, 8), std::string("\0\0\x02\x80\0\0\x01\x90", 8));
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

}  // namespace
}  // namespace zolmar::e2e
