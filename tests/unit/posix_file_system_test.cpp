// The Linux file system as the program sees it, on a real temporary directory.
#include "system/posix_file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

namespace zolmar {
namespace {

namespace fs = std::filesystem;

// Each test runs with a fresh temporary directory as the process's current directory, so relative
// names passed to PosixFileSystem resolve inside it.
class PosixFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zolmar-fs-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    saved_ = fs::current_path();
    fs::current_path(root_);
  }
  // The saved directory is restored before the tree is removed, so no test leaves the process in a
  // deleted directory. Errors from the removal are ignored through the error_code.
  void TearDown() override {
    fs::current_path(saved_);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // Files default to owner read and write only. A test passes owner_read alone to make a file
  // read-only.
  static void Write(const std::string& name, const std::string& bytes,
                    fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    std::ofstream(name, std::ios::binary) << bytes;
    fs::permissions(name, perms);
  }
  // Returns the error number of a thrown Failure, or 0 when the action returns normally.
  static ErrorNumber FailureOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const Failure& failure) {
      return failure.number();
    }
    return 0;
  }

  PosixFileSystem files_;
  fs::path root_;
  fs::path saved_;
};

TEST_F(PosixFileSystemTest, ReadsByExactNameThenAnyCase) {
  Write("TTYPE.BSV", "upper");
  Write("single.bsv", "lower");
  EXPECT_EQ(files_.ReadFile("TTYPE.BSV", 100, kBadFileMode, {}), "upper");
  EXPECT_EQ(files_.ReadFile("ttype.bsv", 100, kBadFileMode, {}), "upper");
  // The second argument caps the bytes read: 3 gives "low" out of "lower".
  EXPECT_EQ(files_.ReadFile("SINGLE.BSV", 3, kBadFileMode, {}), "low");
  Write("Single.bsv", "mixed");  // the exact name wins over other spellings
  EXPECT_EQ(files_.ReadFile("single.bsv", 100, kBadFileMode, {}), "lower");
  // Two other spellings and no exact one: neither is taken.
  EXPECT_EQ(FailureOf([&] { files_.ReadFile("SINGLE.bsv", 100, kBadFileMode, {}); }),
            kFileNotFound);
  // Two other-case spellings and no exact one: the delete fails with kFileNotFound, and both files
  // remain.
  Write("dsz.com", "one");
  Write("DSZ.com", "two");
  EXPECT_EQ(FailureOf([&] { files_.DeleteFile("DSZ.COM", {}); }), kFileNotFound);
  EXPECT_TRUE(fs::exists("dsz.com") && fs::exists("DSZ.com"));
}

TEST_F(PosixFileSystemTest, OpenRefusalsBecomeErrorNumbers) {
  // A directory named param.dat reports kPathFileAccessError and a missing file reports
  // kFileNotFound. A missing directory in the path, or a plain file used as one, reports
  // kPathNotFound.
  fs::create_directory("param.dat");
  EXPECT_EQ(FailureOf([&] { files_.ReadFile("param.dat", 10, kPathFileAccessError, {}); }),
            kPathFileAccessError);
  EXPECT_EQ(FailureOf([&] { files_.ReadFile("missing.dat", 10, kPathFileAccessError, {}); }),
            kFileNotFound);
  EXPECT_EQ(FailureOf([&] { files_.ReadFile("nodir/x.dat", 10, kPathFileAccessError, {}); }),
            kPathNotFound);
  Write("plain", "x");
  EXPECT_EQ(FailureOf([&] { files_.ReadFile("plain/x.dat", 10, kPathFileAccessError, {}); }),
            kPathNotFound);
  // OpenErrorNumber maps errno values straight to error numbers, and several errno values share
  // one number.
  const struct {
    int error;
    ErrorNumber number;
  } kErrnos[] = {{EACCES, 75}, {EPERM, 75},  {EISDIR, 75}, {ETXTBSY, 70}, {EAGAIN, 70},
                 {EMFILE, 53}, {ENFILE, 53}, {EIO, 57},    {ENOTDIR, 76}, {ELOOP, 53}};
  for (const auto& c : kErrnos) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(OpenErrorNumber(c.error, "x"), c.number);
  }
}

// After the current directory is removed from under the process, a relative open reports
// kPathNotFound rather than kFileNotFound.
TEST_F(PosixFileSystemTest, AVanishedCurrentDirectoryIsPathNotFound) {
  fs::create_directory("gone");
  fs::current_path("gone");
  fs::remove(root_ / "gone");
  EXPECT_EQ(FailureOf([&] { files_.ReadFile("param.dat", 10, kPathFileAccessError, {}); }),
            kPathNotFound);
}

// ChangeDirectory does no conversion or case matching. A backslash, a trailing blank, another case
// or an empty name each fail with kPathNotFound and leave the current directory unchanged.
TEST_F(PosixFileSystemTest, ChangeDirectoryHandsTheTextOverUnchanged) {
  fs::create_directory("rx");
  files_.ChangeDirectory("rx", {});
  EXPECT_EQ(fs::current_path(), root_ / "rx");
  EXPECT_EQ(FailureOf([&] { files_.ChangeDirectory("..\\", {}); }), kPathNotFound);
  files_.ChangeDirectory("..", {});
  EXPECT_EQ(FailureOf([&] { files_.ChangeDirectory("rx ", {}); }), kPathNotFound);
  EXPECT_EQ(FailureOf([&] { files_.ChangeDirectory("RX", {}); }), kPathNotFound);
  EXPECT_EQ(FailureOf([&] { files_.ChangeDirectory("", {}); }), kPathNotFound);
  EXPECT_EQ(fs::current_path(), root_);
}

// Deletion resolves the name in any case but removes only a plain writable file. A read-only file
// gives kPathFileAccessError and stays. A directory or a symbolic link of that name gives
// kFileNotFound, and neither the link nor its target is touched.
TEST_F(PosixFileSystemTest, DeletesOnlyAPlainWritableFileOfThatNameInAnyCase) {
  Write("dsz.com", "copy");
  files_.DeleteFile("DSZ.COM", {});
  EXPECT_FALSE(fs::exists("dsz.com"));

  EXPECT_EQ(FailureOf([&] { files_.DeleteFile("dsz.com", {}); }), kFileNotFound);

  Write("DSZ.COM", "read-only", fs::perms::owner_read);
  EXPECT_EQ(FailureOf([&] { files_.DeleteFile("dsz.com", {}); }), kPathFileAccessError);
  EXPECT_TRUE(fs::exists("DSZ.COM"));
  fs::remove("DSZ.COM");

  fs::create_directory("dsz.com");
  EXPECT_EQ(FailureOf([&] { files_.DeleteFile("dsz.com", {}); }), kFileNotFound);
  EXPECT_TRUE(fs::is_directory("dsz.com"));
  fs::remove("dsz.com");

  fs::create_directory("elsewhere");
  Write("elsewhere/dsz.com", "target");
  fs::create_symlink("elsewhere/dsz.com", "Dsz.com");
  EXPECT_EQ(FailureOf([&] { files_.DeleteFile("dsz.com", {}); }), kFileNotFound);
  EXPECT_TRUE(fs::exists("elsewhere/dsz.com"));
  EXPECT_TRUE(fs::is_symlink("Dsz.com"));
}

// Directories compare by device and inode. A symbolic link and its target yield equal identities,
// as do "." and the absolute root, and a missing name yields nullopt.
TEST_F(PosixFileSystemTest, IdentifiesDirectoriesByDeviceAndInode) {
  fs::create_directory("a");
  fs::create_symlink("a", "link");
  EXPECT_EQ(files_.IdentifyDirectory("a"), files_.IdentifyDirectory("link/"));
  EXPECT_EQ(files_.IdentifyDirectory("."), files_.IdentifyDirectory(root_.string()));
  EXPECT_NE(files_.IdentifyDirectory("a"), files_.IdentifyDirectory("."));
  EXPECT_EQ(files_.IdentifyDirectory("missing"), std::nullopt);
}

}  // namespace
}  // namespace zolmar
