// Fakes for the core: a keyboard that plays a script of key texts, a screen that counts and logs
// its beeps, a command runner that records each line, and a file system in memory.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "console/keyboard.h"
#include "console/screen.h"
#include "system/command_runner.h"
#include "system/file_system.h"
#include "system/name_resolver.h"

namespace zolmar::testing {

// What happened, in order, across the fakes: "BEL", "run LINE", "cd DIR", "del NAME".
using EventLog = std::vector<std::string>;

// Plays key texts in order. An empty entry is a poll that finds no key. When the script is
// used up, a terminal keyboard finds no key (and waiting for one is a test error); redirected
// input ends.
class ScriptedKeyboard : public Keyboard {
 public:
  explicit ScriptedKeyboard(std::vector<KeyText> keys = {}, bool redirected = false)
      : keys_(keys.begin(), keys.end()), redirected_(redirected) {}

  void Add(const KeyText& key) { keys_.push_back(key); }
  // Adds every byte of the text as a key of its own.
  void Type(std::string_view text);
  std::size_t remaining() const { return keys_.size(); }
  int discards() const { return discards_; }

  KeyPoll PollKey() override;
  void WaitForInput() override;
  void DiscardTypeAhead() override;

 private:
  std::deque<KeyText> keys_;
  bool redirected_;
  int discards_ = 0;
};

class RecordingScreen : public Screen {
 public:
  explicit RecordingScreen(EventLog* log = nullptr) : log_(log) {}
  void Beep() override {
    ++beeps_;
    if (log_) log_->push_back("BEL");
  }
  int beeps() const { return beeps_; }
  // Where the next command leaves the cursor, as the terminal would report it.
  std::optional<std::pair<int, int>> cursor_after_command;

 protected:
  void AdoptCommandOutput() override {
    if (cursor_after_command) MoveCursor(cursor_after_command->first, cursor_after_command->second);
  }

 private:
  EventLog* log_;
  int beeps_ = 0;
};

class RecordingRunner : public CommandRunner {
 public:
  explicit RecordingRunner(EventLog* log = nullptr) : log_(log) {}
  void Run(std::string_view line, std::source_location where) override;
  std::vector<std::string> lines;
  // Runs with each line, after it is recorded: a test may draw on the screen, change files or
  // fail here.
  std::function<void(std::string_view line, std::source_location where)> on_run;

 private:
  EventLog* log_;
};

// Directories are absolute paths with "/" separators; files live in them by name.
class MemoryFileSystem : public FileSystem {
 public:
  explicit MemoryFileSystem(EventLog* log = nullptr) : log_(log) { AddDirectory("/"); }

  void AddDirectory(const std::string& path);
  void AddFile(const std::string& path, std::string bytes, bool read_only = false);
  bool HasFile(const std::string& path) const { return files_.count(path) != 0; }
  std::string FileBytes(const std::string& path) const { return files_.at(path).bytes; }
  // Opening the named file (exact path) fails with this error.
  void FailOpen(const std::string& path, ErrorNumber error) { open_errors_[path] = error; }

  std::string current_directory = "/";

  std::string ReadFile(std::string_view name, std::size_t max_bytes, ErrorNumber read_error,
                       std::source_location where) override;
  void ChangeDirectory(std::string_view directory, std::source_location where) override;
  void DeleteFile(std::string_view name, std::source_location where) override;
  std::optional<DirectoryIdentity> IdentifyDirectory(std::string_view directory) override;
  // Directories on the way and the file are found in any case (the exact name first, else the
  // one match); the fake has no symbolic links, so the lookups differ only in that kDeletable
  // finds no hidden file.
  std::optional<FileSnapshot> SnapshotFile(std::string_view name, FileLookup lookup) override;
  // The absolute path of the file a name finds: directories on the way and the file in any
  // case, the exact name first, else the one match.
  std::optional<std::string> Find(std::string_view name) const;
  // Makes path a second name of the existing file target (a hard link).
  void AddLink(const std::string& path, const std::string& target);

  // The absolute path a name or directory text means from the current directory.
  std::string Resolve(std::string_view name) const;

 private:
  struct File {
    std::string bytes;
    bool read_only = false;
    unsigned long long inode = 0;
  };
  // The files and directories in memory, as the name resolver asks about them; paths are taken
  // as Resolve takes them.
  class Entries : public DirectoryEntries {
   public:
    explicit Entries(const MemoryFileSystem& memory) : memory_(memory) {}
    std::vector<std::string> Names(const std::string& directory) const override;
    bool IsKind(const std::string& path, EntryKind kind) const override;

   private:
    const MemoryFileSystem& memory_;
  };

  // The absolute path of the entry of the kind a name finds in the current directory, as the
  // disk finds it: a name with a directory part exactly, any other one by the name resolver.
  std::optional<std::string> FindInCurrent(std::string_view name, EntryKind kind) const;

  std::map<std::string, File> files_;
  unsigned long long next_inode_ = 1000;
  std::map<std::string, unsigned long long> directories_;  // path to inode
  std::map<std::string, ErrorNumber> open_errors_;
  EventLog* log_;
};

}  // namespace zolmar::testing
