// How a name finds its entry: the exact name, else the one entry whose name matches regardless
// of case, of the kind asked for; over a directory tree in memory, and through the file system
// fake that the menu tests use.
#include "system/name_resolver.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fakes.h"
#include "system/failure.h"

namespace zolmar {
namespace {

// A tree of entries by relative path: 'f' a file, 'x' a file we may execute, 'l' a symbolic link
// to a file, 'd' a directory.
class TreeEntries : public DirectoryEntries {
 public:
  explicit TreeEntries(std::map<std::string, char> tree) : tree_(std::move(tree)) {}

  std::vector<std::string> Names(const std::string& directory) const override {
    std::vector<std::string> names;
    for (const auto& [path, type] : tree_) {
      if (path.size() > directory.size() && path.starts_with(directory) &&
          path.find('/', directory.size()) == std::string::npos) {
        names.push_back(path.substr(directory.size()));
      }
    }
    return names;
  }

  bool IsKind(const std::string& path, EntryKind kind) const override {
    std::string key = path;
    while (!key.empty() && key.back() == '/') key.pop_back();
    auto it = tree_.find(key);
    if (it == tree_.end()) return false;
    char type = it->second;
    switch (kind) {
      case EntryKind::kAny:
        return true;
      case EntryKind::kFile:
        return type == 'f' || type == 'x' || type == 'l';
      case EntryKind::kDirectory:
        return type == 'd';
      case EntryKind::kProgram:
        return type == 'x';
      case EntryKind::kDeletableFile:
        return type == 'f' || type == 'x';
    }
    return false;
  }

 private:
  std::map<std::string, char> tree_;
};

TEST(NameResolverTest, FindsTheExactNameElseTheOnlyMatchOfTheKind) {
  const TreeEntries tree({
      {"README", 'f'},
      {"Both.txt", 'f'},
      {"BOTH.TXT", 'f'},
      {"amb", 'f'},  // "Amb" finds neither this one nor "AMB"
      {"AMB", 'f'},
      {"Mixed", 'd'},
      {"MIXED", 'f'},
      {"tool", 'f'},
      {"TOOL", 'x'},
      {".profile", 'f'},
      {"Link", 'l'},
      {"dir", 'd'},
      {"dir/Sub", 'd'},
      {"dir/Sub/Data.BIN", 'f'},
      {"two", 'd'},
      {"TWO", 'd'},
      {"two/x", 'f'},
  });
  struct Case {
    std::string path;
    EntryKind kind;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {"README", EntryKind::kFile, "README"},
      {"readme", EntryKind::kFile, "README"},      // one other-case match
      {"Both.txt", EntryKind::kFile, "Both.txt"},  // the exact name beats other spellings
      {"BOTH.TXT", EntryKind::kFile, "BOTH.TXT"},
      {"both.txt", EntryKind::kFile, std::nullopt},  // two other-case matches: none
      {"Amb", EntryKind::kAny, std::nullopt},
      {"amb", EntryKind::kAny, "amb"},
      {"mixed", EntryKind::kFile, "MIXED"},  // a match of another kind does not count
      {"mixed", EntryKind::kDirectory, "Mixed"},
      {"mixed", EntryKind::kAny, std::nullopt},
      {"MIXED", EntryKind::kDirectory, "Mixed"},  // the exact name, but of another kind
      {"tool", EntryKind::kProgram, "TOOL"},
      {"tool", EntryKind::kFile, "tool"},
      {".profile", EntryKind::kFile, ".profile"},
      {".profile", EntryKind::kDeletableFile, std::nullopt},  // hidden
      {".PROFILE", EntryKind::kDeletableFile, std::nullopt},
      {"link", EntryKind::kFile, "Link"},
      {"link", EntryKind::kDeletableFile, std::nullopt},           // a link is not deleted
      {"DIR/sub/data.bin", EntryKind::kFile, "dir/Sub/Data.BIN"},  // every directory any case
      {"Dir/SUB/", EntryKind::kDirectory, "dir/Sub/"},
      {"dir/nosub/data.bin", EntryKind::kFile, std::nullopt},
      {"TWO/x", EntryKind::kFile, std::nullopt},  // exact directory, no x in it
      {"two/X", EntryKind::kFile, "two/x"},
      {"Two/x", EntryKind::kFile, std::nullopt},  // two directories match
      {"missing", EntryKind::kAny, std::nullopt},
      {"", EntryKind::kAny, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FindPath(tree, c.path, c.kind), c.found);
  }
}

ErrorNumber FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure& failure) {
    return failure.number();
  }
  return 0;
}

// The fake the menu tests run on finds names by the same rule: two other spellings and no exact
// one are no match, whichever comes first.
TEST(NameResolverTest, TheFileSystemFakeTakesOnlyTheOneMatch) {
  testing::MemoryFileSystem files;
  files.AddFile("/PARAM.dat", "one");
  files.AddFile("/param.DAT", "two");
  files.AddFile("/Single.dat", "single");
  EXPECT_EQ(FailureOf([&] { files.ReadFile("param.dat", 10, kBadFileMode, {}); }), kFileNotFound);
  EXPECT_EQ(FailureOf([&] { files.DeleteFile("Param.Dat", {}); }), kFileNotFound);
  EXPECT_TRUE(files.HasFile("/PARAM.dat") && files.HasFile("/param.DAT"));
  EXPECT_EQ(files.ReadFile("SINGLE.DAT", 10, kBadFileMode, {}), "single");
  EXPECT_EQ(files.ReadFile("param.DAT", 10, kBadFileMode, {}), "two");
}

}  // namespace
}  // namespace zolmar
