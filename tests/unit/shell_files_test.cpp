// Names as the interpreter finds them on disk: files and programs regardless of case, copy into
// a directory or onto a file, and del's refusals. Each test works in a scratch directory of its
// own, which is also the current directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "shell/builtins.h"
#include "shell/command_line.h"
#include "system/disk_entries.h"
#include "system/failure.h"
#include "system/names.h"
#include "system/posix_file_system.h"
#include "system/program_search.h"

namespace zolmar::shell {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh directory under the system's temporary directory and makes it the
// current directory, so the relative names in every test resolve inside it and nothing outside it
// is touched.
class ScratchDirectory : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp needs the name to end in six X's, which it overwrites in place; this is why the
    // string's own buffer is passed through data().
    std::string pattern = (fs::temp_directory_path() / "zolmar-shell-XXXXXX").string();
    // An ASSERT in SetUp ends the test before its body runs, so no test works in the directory it
    // was started from.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // Kept so that TearDown can return there before removing the scratch directory.
    previous_ = fs::current_path();
    fs::current_path(root_);
  }
  // Steps back out before the removal, so the process is never left in a deleted directory.
  void TearDown() override {
    fs::current_path(previous_);
    std::error_code ignored;
    // Gives the owner back every permission on the root before removing it, and errors are
    // swallowed so cleanup never fails a test.
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root_, ignored);
  }

  // Writes a file relative to the scratch directory, making its directories.
  static void Write(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    // The path is relative to the current directory, which SetUp made the scratch directory.
    fs::path file(path);
    if (file.has_parent_path()) fs::create_directories(file.parent_path());
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // chmod runs; chmod then sets the mode exactly, whatever the umask.
    std::ofstream(file, std::ios::binary) << bytes;
    ::chmod(path.c_str(), mode);
  }
  // Returns every byte, NULs and CRs included; a missing file reads as an empty string.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static mode_t Mode(const std::string& path) {
    // If stat fails, the zeroed struct makes Mode return 0.
    struct stat info {};
    ::stat(path.c_str(), &info);
    // Keeps the permission, setuid, setgid and sticky bits and drops the file-type bits, so 0644
    // compares with a regular file's mode.
    return info.st_mode & 07777;
  }
  // For the cases that need absolute names, such as PATH entries, which are not resolved against
  // the current directory.
  std::string Absolute(const std::string& path) const { return (root_ / path).string(); }

 private:
  fs::path root_;
  fs::path previous_;
};

using FindEntryTest = ScratchDirectory;

// A name is matched part by part without regard to case. An exact spelling wins over a variant,
// and a name two entries match in other cases finds nothing. The kind must agree with the entry,
// and the result keeps the separators as written.
TEST_F(FindEntryTest, FindsByNameRegardlessOfCaseExactFirst) {
  Write("dir/DSZ.COM", "x");
  Write("dir/Both.txt", "lower");
  Write("dir/BOTH.TXT", "upper");
  Write("dir/amb", "1");
  Write("dir/AMB", "2");
  fs::create_directories("dir/Sub");
  struct Case {
    std::string path;
    EntryKind kind;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {"dir/dsz.com", EntryKind::kFile, "dir/DSZ.COM"},
      {"dir/DSZ.COM", EntryKind::kFile, "dir/DSZ.COM"},
      {"dir//Dsz.Com", EntryKind::kFile, "dir//DSZ.COM"},
      {"DIR/dsz.com", EntryKind::kFile, "dir/DSZ.COM"},  // every part is looked up
      {"Dir/SUB/", EntryKind::kDirectory, "dir/Sub/"},
      {"dir/nosub/dsz.com", EntryKind::kFile, std::nullopt},
      {"dir/BOTH.TXT", EntryKind::kFile, "dir/BOTH.TXT"},
      {"dir/Both.txt", EntryKind::kFile, "dir/Both.txt"},
      {"dir/amb", EntryKind::kFile, "dir/amb"},
      {"dir/Amb", EntryKind::kFile, std::nullopt},  // two spellings match: neither is taken
      {"dir/sub", EntryKind::kDirectory, "dir/Sub"},
      {"dir/sub", EntryKind::kFile, std::nullopt},
      {"dir/dsz.com", EntryKind::kDirectory, std::nullopt},
      {"dir/", EntryKind::kDirectory, "dir/"},
      {"dir", EntryKind::kDirectory, "dir"},
      {"DIR", EntryKind::kDirectory, "dir"},
      {"dir/missing", EntryKind::kFile, std::nullopt},
      {"nodir/x", EntryKind::kFile, std::nullopt},
      {"", EntryKind::kFile, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FindEntry(c.path, c.kind), c.found);
  }
}

// kDeletableFile turns down names beginning with a dot, directories and symbolic links, while
// kFile follows a link to its file.
TEST_F(FindEntryTest, DeletableFilesAreRegularVisibleAndNotLinks) {
  Write("Data.TXT", "x");
  Write(".Hidden", "x");
  fs::create_directory("folder");
  fs::create_symlink("Data.TXT", "link");
  EXPECT_EQ(FindEntry("data.txt", EntryKind::kDeletableFile), "Data.TXT");
  EXPECT_EQ(FindEntry(".Hidden", EntryKind::kDeletableFile), std::nullopt);
  EXPECT_EQ(FindEntry(".hidden", EntryKind::kDeletableFile), std::nullopt);
  EXPECT_EQ(FindEntry("folder", EntryKind::kDeletableFile), std::nullopt);
  EXPECT_EQ(FindEntry("link", EntryKind::kDeletableFile), std::nullopt);
  EXPECT_EQ(FindEntry("link", EntryKind::kFile), "link");
}

using FindProgramTest = ScratchDirectory;

// PATH here is "one", an empty element and "two". An exact name is looked for in every directory
// before any case variant, and only executable regular files count.
TEST_F(FindProgramTest, SearchesPathExactFirstThenRegardlessOfCase) {
  Write("one/tool", "", 0755);
  Write("one/Mixed", "", 0755);
  Write("two/TOOL", "", 0755);
  Write("two/Other", "", 0755);
  Write("two/plain", "", 0644);
  Write("two/amb", "", 0755);
  Write("two/AMB", "", 0755);
  fs::create_directories("two/folder");
  Write("local", "", 0755);
  Write("sub/Prog", "", 0755);
  // The empty element between the two colons shows that an empty entry does not stand for the
  // current directory.
  const std::string path = Absolute("one") + "::" + Absolute("two");
  struct Case {
    std::string word;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {"tool", Absolute("one") + "/tool"},
      {"TOOL", Absolute("two") + "/TOOL"},  // exact in a later directory beats a case variant
      {"Tool", Absolute("one") + "/tool"},
      {"mixed", Absolute("one") + "/Mixed"},
      {"other", Absolute("two") + "/Other"},
      {"plain", std::nullopt},   // not executable
      {"folder", std::nullopt},  // a directory
      {"Amb", std::nullopt},     // two case variants
      {"local", std::nullopt},   // the current directory is not searched, and "::" is not it
      {"missing", std::nullopt},
      {"", std::nullopt},
      {"sub\\prog", "sub/Prog"},  // a word with a separator is a path
      {"./local", "./local"},
      {".\\LOCAL", "./local"},
      {"sub/plain", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(FindProgram(c.word, path), c.found);
  }
  // Naming "." in PATH is the only way a bare word reaches the current directory.
  EXPECT_EQ(FindProgram("local", "."), "./local");  // unless PATH names it
}

using CopyTest = ScratchDirectory;

// The report of every successful copy, with eight leading blanks.
constexpr std::string_view kCopied = "        1 file(s) copied.\n";

// The target is resolved regardless of case. A copy into a directory takes the source's spelling
// on disk, and an existing file is written in place rather than beside a new spelling.
TEST_F(CopyTest, CopiesMixedCaseSourcesIntoDirectoriesAndOntoFiles) {
  Write("home/DSZ.COM", "driver");
  fs::create_directories("recv/Dir");
  Write("recv/EXISTING.BIN", "old contents that are longer");
  struct Case {
    std::string source;
    std::string target;
    std::string made;  // the file that holds the copy afterwards
  };
  // The second source is home, two backslashes, Dsz.Com; the doubled separator still finds
  // home/DSZ.COM. In the last case "Driver" does not exist, so a new file is made with the name as
  // typed.
  const Case cases[] = {
      {"home\\dsz.com", "recv", "recv/DSZ.COM"},
      {"home\\\\Dsz.Com", "RECV\\dir\\", "recv/Dir/DSZ.COM"},
      {Absolute("home") + "/dsz.com", Absolute("recv") + "/new.bin", Absolute("recv") + "/new.bin"},
      {"home/DSZ.COM", "recv\\existing.bin", "recv/EXISTING.BIN"},
      {"home/dsz.com", "Driver", "Driver"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + " -> " + c.target);
    CopyOutcome outcome = CopyFile(c.source, c.target);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.report, kCopied);
    EXPECT_EQ(Read(c.made), "driver");
  }
  // Had the copy made a new file in the typed case, this lower-case twin would exist.
  EXPECT_FALSE(fs::exists("recv/existing.bin"));  // the existing file was written, not a twin
  EXPECT_EQ(Read("home/DSZ.COM"), "driver");
}

// With two spellings of a source the exact one is taken. On the target side a case match counts as
// the same file, so out/A.TXT is overwritten rather than a second file being made.
TEST_F(CopyTest, TakesTheExactSpellingBeforeACaseVariant) {
  Write("a.txt", "lower");
  Write("A.TXT", "upper");
  fs::create_directory("out");
  EXPECT_EQ(CopyFile("A.TXT", "out").status, 0);
  EXPECT_EQ(Read("out/A.TXT"), "upper");
  // Into a directory that holds the name in another case, the copy replaces that file.
  EXPECT_EQ(CopyFile("a.txt", "OUT").status, 0);
  EXPECT_EQ(Read("out/A.TXT"), "lower");
  EXPECT_FALSE(fs::exists("out/a.txt"));
}

// Every refusal returns status 1 and leaves the source's contents alone. The hard link twin shares
// the source's file, so copying onto it counts as copying onto itself, not as a different target.
TEST_F(CopyTest, RefusesWithoutHarm) {
  Write("home/dsz.com", "driver");
  fs::create_directory("home/sub");
  fs::create_hard_link("home/dsz.com", "twin");
  struct Case {
    std::string source;
    std::string target;
    std::string report;
  };
  const Case cases[] = {
      {"home\\nothing", "recv", "File not found - home\\nothing\n"},
      {"home\\sub", "recv", "File not found - home\\sub\n"},
      {"home/dsz.com", "home", "File cannot be copied onto itself\n"},
      {"home/DSZ.COM", "HOME\\", "File cannot be copied onto itself\n"},
      {"home/dsz.com", "home/Dsz.Com", "File cannot be copied onto itself\n"},
      {"home/dsz.com", "twin", "File cannot be copied onto itself\n"},
      {"home/dsz.com", "nodir\\", "Invalid directory\n"},
      {"home/dsz.com", "nodir/file", "File creation error - nodir/file\n"},
      {"home/dsz.com", "/dev/full", "Insufficient disk space\n"},  // a failed write is no success
  };
  // Each case checks the source afterwards, so a refused copy that truncated it would fail here.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + " -> " + c.target);
    CopyOutcome outcome = CopyFile(c.source, c.target);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.report, c.report);
    EXPECT_EQ(Read("home/dsz.com"), "driver");
  }
  // The refusals create no directories, not even for the "nodir\\" target.
  EXPECT_FALSE(fs::exists("recv"));
  EXPECT_FALSE(fs::exists("nodir"));
}

// The umask is fixed at 022 so the expected modes do not depend on the environment: 0555 becomes
// 0755 and 0444 becomes 0644, meaning the owner's write bit is added.
TEST_F(CopyTest, KeepsReadAndExecuteBitsAndLeavesTheCopyWritable) {
  mode_t mask = ::umask(022);
  Write("prog", "#!/bin/sh\n", 0555);
  Write("notes", "text", 0444);
  fs::create_directory("out");
  EXPECT_EQ(CopyFile("prog", "out").status, 0);
  EXPECT_EQ(CopyFile("notes", "out").status, 0);
  ::umask(mask);
  EXPECT_EQ(Mode("out/prog"), 0755u);
  EXPECT_EQ(Mode("out/notes"), 0644u);
}

// An existing file is replaced as a whole and keeps its permissions; a link to it stays a link.
TEST_F(CopyTest, ReplacesAnExistingFileKeepingItsModeAndLinks) {
  Write("source", "new bytes", 0755);
  Write("dir/old.txt", "the old and longer contents", 0640);
  fs::create_symlink("dir/old.txt", "link");
  // "LINK" finds the symbolic link "link" regardless of case. The copy writes through it to
  // dir/old.txt and leaves the link a link.
  EXPECT_EQ(CopyFile("source", "LINK").report, kCopied);
  EXPECT_TRUE(fs::is_symlink("link"));
  EXPECT_EQ(Read("dir/old.txt"), "new bytes");
  EXPECT_EQ(Mode("dir/old.txt"), 0640u);
  // Copying into the directory adds dir/source beside old.txt, hence two entries.
  EXPECT_EQ(CopyFile("source", "dir").report, kCopied);  // a second, new file
  EXPECT_EQ(std::distance(fs::directory_iterator("dir"), fs::directory_iterator()), 2);
}

TEST_F(CopyTest, ARefusedTargetLeavesNoFileBehind) {
  // Root is not held back by the directory's missing write bit, so there would be no refusal to
  // check.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
  Write("src", "x");
  fs::create_directory("locked");
  ::chmod("locked", 0555);
  CopyOutcome outcome = CopyFile("src", "locked");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.report, "Access denied\n");
  EXPECT_FALSE(fs::exists("locked/src"));
}

// Runs a built-in as typed and returns its exit status and what it printed.
std::pair<int, std::string> RunTyped(const std::string& line) {
  auto call = MatchBuiltin(SplitCommandLine(line));
  int ends[2];
  EXPECT_EQ(::pipe(ends), 0);
  // The built-in writes everything before anything is read. Its output must fit in the pipe's
  // buffer or this call would block, and the small outputs here do.
  int status = RunBuiltin(*call, ends[1]);
  ::close(ends[1]);
  std::string printed;
  char buffer[256];
  for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;)
    printed.append(buffer, got);
  ::close(ends[0]);
  return {status, printed};
}

using BuiltinTest = ScratchDirectory;

// del removes only a regular, visible file whose owner can write it. Hidden names, directories and
// links are reported as not found.
TEST_F(BuiltinTest, DelRemovesOnlyARegularWritableFile) {
  Write("DSZ.COM", "x");
  Write("locked", "x", 0444);
  Write(".hidden", "x");
  fs::create_directory("folder");
  fs::create_symlink("locked", "link");
  struct Case {
    std::string line;
    int status;
    std::string printed;
    std::string name;  // the entry that must be gone (status 0) or still there (status 1)
  };
  const Case cases[] = {
      {"del dsz.com", 0, "", "DSZ.COM"},
      {"DEL locked", 1, "Access denied\n", "locked"},
      {"del .hidden", 1, "File not found\n", ".hidden"},
      {"del folder", 1, "File not found\n", "folder"},
      {"del link", 1, "File not found\n", "link"},
      {"del missing", 1, "File not found\n", "missing"},
      {"del", 1, "Required parameter missing\n", ""},
      {"del locked folder", 1, "Too many parameters - folder\n", "locked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto [status, printed] = RunTyped(c.line);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(printed, c.printed);
    // These entries never exist, so there is nothing to check. symlink_status checks the link
    // itself rather than its target.
    if (c.name.empty() || c.name == "missing") continue;
    EXPECT_EQ(fs::exists(fs::symlink_status(c.name)), c.status != 0);
  }
}

// cd accepts backslashes and any case. With no argument it prints the current directory, and a
// failed cd leaves the directory unchanged.
TEST_F(BuiltinTest, CdChangesDirectoryRegardlessOfCaseAndBackslashes) {
  fs::create_directories("Recv/Sub");
  const fs::path start = fs::current_path();
  EXPECT_EQ(RunTyped("cd recv\\sub"), std::make_pair(0, std::string()));
  EXPECT_EQ(fs::current_path(), start / "Recv/Sub");
  EXPECT_EQ(RunTyped("cd.."), std::make_pair(0, std::string()));
  EXPECT_EQ(RunTyped("cd"), std::make_pair(0, (start / "Recv").string() + "\n"));
  EXPECT_EQ(RunTyped("cd nowhere"), std::make_pair(1, std::string("Invalid directory\n")));
  EXPECT_EQ(fs::current_path(), start / "Recv");
}

TEST_F(BuiltinTest, TypeAndEchoPrint) {
  // The explicit length lets the string hold the NUL byte, where a plain literal conversion would
  // stop at it. type must print the CR, the NUL and the non-ASCII byte unchanged.
  Write("Notes.TXT", std::string("line 1\r\nbyte \xb0\x00 end", 17));
  EXPECT_EQ(RunTyped("type notes.txt"), std::make_pair(0, Read("Notes.TXT")));
  EXPECT_EQ(RunTyped("type gone.txt"),
            std::make_pair(1, std::string("File not found - gone.txt\n")));
  EXPECT_EQ(RunTyped("echo  a $(b) `c`"), std::make_pair(0, std::string(" a $(b) `c`\n")));
  // cls prints the home and clear-screen escape sequences and nothing else.
  EXPECT_EQ(RunTyped("CLS"), std::make_pair(0, std::string("\x1b[H\x1b[2J")));
}

// One read-only rule for every deletion and every copy: the owner's write bit is DOS's read-only
// attribute, whoever else may write the file, and even for root.
TEST_F(BuiltinTest, ReadOnlyIsTheOwnersWriteBitForDeletionAndCopy) {
  Write("source", "new bytes");
  struct Case {
    mode_t mode;
    bool read_only;
  };
  // 0464 lets the group write but not the owner, so it still counts as read-only.
  const Case cases[] = {{0464, true}, {0444, true}, {0400, true}, {0644, false}, {0660, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << c.mode);
    Write("menu.txt", "old", c.mode);
    Write("del.txt", "old", c.mode);
    Write("copy.txt", "old", c.mode);
    ErrorNumber menu_error = 0;
    // The file system reports a refused deletion by throwing a Failure, so menu_error stays 0 only
    // when the file was deleted. The upper-case name also exercises the case-insensitive lookup.
    try {
      PosixFileSystem().DeleteFile("MENU.TXT", {});
    } catch (const Failure& failure) {
      menu_error = failure.number();
    }
    auto [del_status, del_printed] = RunTyped("del del.txt");
    CopyOutcome copy = CopyFile("source", "copy.txt");
    if (c.read_only) {
      EXPECT_EQ(menu_error, kPathFileAccessError);
      EXPECT_EQ(del_status, 1);
      EXPECT_EQ(del_printed, "Access denied\n");
      EXPECT_EQ(copy.status, 1);
      EXPECT_EQ(copy.report, "Access denied\n");
      EXPECT_EQ(Read("copy.txt"), "old");
    } else {
      EXPECT_EQ(menu_error, 0);
      EXPECT_EQ(del_status, 0);
      EXPECT_EQ(copy.report, kCopied);
      EXPECT_EQ(Read("copy.txt"), "new bytes");
    }
    EXPECT_EQ(fs::exists("menu.txt"), c.read_only);
    EXPECT_EQ(fs::exists("del.txt"), c.read_only);
    // This also holds for the read-only files, which are refused and keep the mode they were
    // written with.
    EXPECT_EQ(Mode("copy.txt"), c.mode);  // a replaced file keeps its mode
    fs::remove("menu.txt");
    fs::remove("del.txt");
    fs::remove("copy.txt");
  }
  // Nothing is left beside the files but the source: no temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
}

// A built-in whose output cannot be written fails, whatever it printed.
TEST_F(BuiltinTest, OutputThatCannotBeWrittenIsAFailure) {
  Write("notes.txt", "text");
  Write("source", "bytes");
  // Every write to /dev/full fails with no space left, so each built-in below hits an output
  // error.
  int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  // cd with no argument prints the directory, and copy prints its report, so each line writes
  // something.
  for (const char* line : {"echo hi", "echo.", "cls", "type notes.txt", "cd", "copy source copy"}) {
    SCOPED_TRACE(line);
    auto call = MatchBuiltin(SplitCommandLine(line));
    ASSERT_TRUE(call);
    EXPECT_EQ(RunBuiltin(*call, full), 1);
  }
  ::close(full);
  // The copy fails only in printing its report, so the file is still made.
  EXPECT_EQ(Read("copy"), "bytes");  // the copy itself was made
}

}  // namespace
}  // namespace zolmar::shell
