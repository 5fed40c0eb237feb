// Where received files land, on a real scratch folder: moved into place without replacing
// anything, under safe names, cut-off files kept as such, and the recovery receive's offer.
#include "drivers/received_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zolmar::drivers {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh scratch folder under the system temporary directory, removed with all its
// contents afterwards.
class ReceivedFiles : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zolmar-unit-XXXXXX").string();
    folder_ = ::mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Writes the bytes, then sets the mode with chmod, so a test can give a received file bits such
  // as 04777.
  void Write(const fs::path& path, const std::string& bytes, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary) << bytes;
    ::chmod(path.c_str(), mode);
  }
  std::string Read(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }
  // Sorted, so comparisons do not depend on directory iteration order.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string folder_;
};

// SafeFileName keeps the last component after a slash or backslash. It turns a leading dot and
// control bytes such as ESC or DEL into '_', and names an empty component "unnamed". CandidateName
// leaves the name unchanged for 0 and otherwise puts "-n" before the last extension; ".partial"
// keeps its place, and a leading dot is not taken as an extension.
TEST(ReceivedNames, SafeNamesAndFreeNames) {
  const struct {
    const char* received;
    const char* stored;
  } names[] = {
      {"plain.txt", "plain.txt"},
      {"../../up.txt", "up.txt"},
      {"C:\\DOS\\FILE.ZIP", "FILE.ZIP"},
      {"/etc/passwd", "passwd"},
      {".profile", "_profile"},
      {"a\x1b[31mb", "a_[31mb"},
      {"dir/", "unnamed"},
      {"..", "_."},
      {"a\x7f", "a_"},
  };
  for (const auto& n : names) EXPECT_EQ(SafeFileName(n.received), n.stored) << n.received;
  EXPECT_EQ(CandidateName("remote.bin", 0), "remote.bin");
  EXPECT_EQ(CandidateName("remote.bin", 2), "remote-2.bin");
  EXPECT_EQ(CandidateName("remote.bin.partial", 1), "remote.bin-1.partial");
  EXPECT_EQ(CandidateName("README", 1), "README-1");
  EXPECT_EQ(CandidateName(".hidden", 1), ".hidden-1");
}

// remote.bin and remote-1.bin are taken, so the arrived remote.bin gets the first free candidate,
// remote-2.bin, and is marked renamed. Results follow the announced list, with an empty path for
// skipped.txt, and then list files that arrived unannounced, such as other.txt.
TEST_F(ReceivedFiles, NothingThereIsReplacedAndWhatArrivedIsStored) {
  Write(fs::path(folder_) / "remote.bin", "the user's own");
  Write(fs::path(folder_) / "remote-1.bin", "also the user's");
  ReceiveFolder receive(folder_);
  fs::path inside = receive.private_folder();
  EXPECT_EQ(inside.parent_path(), fs::path(folder_));
  Write(inside / "remote.bin", "arrived", 04777);
  Write(inside / "other.txt", "arrived too");
  std::vector<StoredFile> stored =
      receive.Store({{"remote.bin", 7}, {"skipped.txt", 5}}, /*ended_well=*/true);
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0].path, folder_ + "/remote-2.bin");
  EXPECT_TRUE(stored[0].renamed);
  EXPECT_EQ(stored[0].wanted, "remote.bin");
  EXPECT_TRUE(stored[1].path.empty()) << "announced, never arrived";
  EXPECT_EQ(stored[2].path, folder_ + "/other.txt");
  EXPECT_EQ(Read(fs::path(folder_) / "remote.bin"), "the user's own");
  EXPECT_EQ(Read(fs::path(folder_) / "remote-1.bin"), "also the user's");
  EXPECT_EQ(Read(fs::path(folder_) / "remote-2.bin"), "arrived");
  struct stat info {};
  ASSERT_EQ(::stat((fs::path(folder_) / "remote-2.bin").c_str(), &info), 0);
  // The stored copy has no set-user-ID, set-group-ID, group-write or other-write bits, though it
  // arrived as 04777.
  EXPECT_EQ(info.st_mode & (S_ISUID | S_ISGID | S_IWGRP | S_IWOTH), 0u) << std::oct << info.st_mode;
}

TEST_F(ReceivedFiles, ACutOffFileIsKeptUnderANameThatSaysSoAndRecoveryCompletesIt) {
  {
    ReceiveFolder receive(folder_);
    Write(fs::path(receive.private_folder()) / "big.bin", "half");
    Write(fs::path(receive.private_folder()) / "done.bin", "whole");
    // The transfer failed: a file of its announced length is whole, the other cut off.
    std::vector<StoredFile> stored =
        receive.Store({{"done.bin", 5}, {"big.bin", 8}}, /*ended_well=*/false);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_TRUE(stored[0].complete);
    EXPECT_FALSE(stored[1].complete);
    EXPECT_EQ(stored[1].path, folder_ + "/big.bin.partial");
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"big.bin.partial", "done.bin"}));
  {
    // The recovery receive offers the cut-off file under its own name, and completes it.
    ReceiveFolder receive(folder_);
    // The offer places big.bin.partial's bytes in the private folder under the plain name. Once
    // the receive brings it to 8 bytes and ends well, it replaces the partial file as big.bin.
    EXPECT_EQ(receive.OfferCutOffFiles(), 1u);
    EXPECT_EQ(Read(fs::path(receive.private_folder()) / "big.bin"), "half");
    Write(fs::path(receive.private_folder()) / "big.bin", "halfmore");
    std::vector<StoredFile> stored = receive.Store({{"big.bin", 8}}, /*ended_well=*/true);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_TRUE(stored[0].completed_cut_off);
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"big.bin", "done.bin"}));
  EXPECT_EQ(Read(fs::path(folder_) / "big.bin"), "halfmore");
  {
    // Offered and not sent again: the offer goes, and nothing else changes.
    Write(fs::path(folder_) / "again.bin.partial", "part");
    ReceiveFolder receive(folder_);
    EXPECT_EQ(receive.OfferCutOffFiles(), 1u);
    // Store with nothing announced and nothing arrived returns no entries.
    EXPECT_TRUE(receive.Store({}, /*ended_well=*/true).empty());
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"again.bin.partial", "big.bin", "done.bin"}));
}

// The typed name replaces only the first announced file's name. z.bin, received under x/y in the
// private folder, lands directly in the folder with the far end's folders dropped.
TEST_F(ReceivedFiles, TheTypedNameTakesTheFirstFileAndTheFarEndsFoldersAreDropped) {
  {
    ReceiveFolder receive(folder_);
    fs::create_directories(fs::path(receive.private_folder()) / "x/y");
    Write(fs::path(receive.private_folder()) / "first.bin", "1");
    Write(fs::path(receive.private_folder()) / "x/y/z.bin", "2");
    std::vector<StoredFile> stored =
        receive.Store({{"first.bin", 1}, {"x/y/z.bin", 1}}, true, std::string("KEPT.BIN"));
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].path, folder_ + "/KEPT.BIN");
    EXPECT_EQ(stored[1].path, folder_ + "/z.bin");
  }
  // The private folder goes with what it held.
  EXPECT_EQ(Names(), (std::vector<std::string>{"KEPT.BIN", "z.bin"}));
}

}  // namespace
}  // namespace zolmar::drivers
