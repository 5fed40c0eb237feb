/*
 * Implements the fakes. ScriptedKeyboard pops scripted keys, RecordingRunner records each command
 * line and hands it to the test's hook, and MemoryFileSystem keeps files and directories in maps
 * keyed by normalized absolute paths. Names first pass through Resolve, which turns backslashes
 * into slashes and joins a relative name to current_directory. Lookups then give an Entries view
 * to the shared name-resolver functions, so matching follows the same rules as on disk. Errors are
 * reported through Fail with an error number, and changes are appended to the event log when one
 * is given.
 */
#include "fakes/fakes.h"

#include <algorithm>
#include <stdexcept>

#include "system/names.h"

namespace zolmar::testing {
namespace {

// Splits on "/", drops empty and "." parts, and lets ".." remove the part before it (at the root
// it removes nothing). "/a/./b/../c/" gives "/a/c", and an empty result is "/". The loop runs
// while start <= size, so the part after the last slash is still read.
std::string Normalize(std::string path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (const auto& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

}  // namespace

void ScriptedKeyboard::Type(std::string_view text) {
  for (char c : text) keys_.push_back(KeyText(1, c));
}

KeyPoll ScriptedKeyboard::PollKey() {
  // At the end of the script, redirected input reports its end, while a terminal keyboard only
  // finds no key.
  if (keys_.empty()) return redirected_ ? KeyPoll::Ended() : KeyPoll::None();
  KeyText key = keys_.front();
  keys_.pop_front();
  if (key.empty()) return KeyPoll::None();
  return KeyPoll::Key(std::move(key));
}

// Throws logic_error when a terminal keyboard has run out of script, so the wait shows up as a
// test error. Redirected input returns, and the next poll reports the end.
void ScriptedKeyboard::WaitForInput() {
  if (keys_.empty() && !redirected_) {
    throw std::logic_error("ScriptedKeyboard: waiting for a key that the script does not hold");
  }
}

void ScriptedKeyboard::DiscardTypeAhead() {
  // The count lets a test check how often the type-ahead was thrown away.
  ++discards_;
  keys_.clear();
}

void RecordingRunner::Run(std::string_view line, std::source_location where) {
  lines.emplace_back(line);
  // The line is recorded before on_run runs, so the hook already finds it in lines and in the log.
  if (log_) log_->push_back("run " + std::string(line));
  if (on_run) on_run(line, where);
}

void MemoryFileSystem::AddDirectory(const std::string& path) {
  std::string normal = Normalize(path);
  // Since C++17 the right side of "=" is evaluated first, so the size is read before the
  // insertion. The root, added by the constructor, gets 100 and the next directory gets 101. A
  // path added again keeps its number.
  if (!directories_.count(normal)) directories_[normal] = directories_.size() + 100;
}

void MemoryFileSystem::AddFile(const std::string& path, std::string bytes, bool read_only) {
  // Writing over a file keeps it the same file, as a write on disk does.
  auto it = files_.find(Normalize(path));
  // An existing path keeps its inode, and a new one takes the next number from 1000 up.
  unsigned long long inode = it != files_.end() ? it->second.inode : next_inode_++;
  File file{std::move(bytes), read_only, inode};
  for (auto& [other_path, other] : files_) {
    if (other.inode == inode) other = file;  // every name of the file sees the new bytes
  }
  files_[Normalize(path)] = file;
}

void MemoryFileSystem::AddLink(const std::string& path, const std::string& target) {
  // Copies the whole File, inode included, so a later AddFile on either name updates both. at()
  // throws std::out_of_range if target does not exist.
  files_[Normalize(path)] = files_.at(Normalize(target));
}

std::string MemoryFileSystem::Resolve(std::string_view name) const {
  std::string text(name);
  std::replace(text.begin(), text.end(), '\\', '/');
  if (!text.empty() && text.front() == '/') return Normalize(text);
  return Normalize(current_directory + "/" + text);
}

// Lists the direct children only: paths that start with the prefix and hold no further "/". The
// root keeps "/" as its prefix, and directories come before files.
std::vector<std::string> MemoryFileSystem::Entries::Names(const std::string& directory) const {
  std::string prefix = memory_.Resolve(directory);
  if (prefix != "/") prefix += "/";
  std::vector<std::string> names;
  auto add = [&](const std::string& path) {
    if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
        path.find('/', prefix.size()) == std::string::npos) {
      names.push_back(path.substr(prefix.size()));
    }
  };
  for (const auto& [path, inode] : memory_.directories_) add(path);
  for (const auto& [path, file] : memory_.files_) add(path);
  return names;
}

bool MemoryFileSystem::Entries::IsKind(const std::string& path, EntryKind kind) const {
  std::string absolute = memory_.Resolve(path);
  bool directory = memory_.directories_.count(absolute) != 0;
  bool file = memory_.files_.count(absolute) != 0;
  // The fake has no program bits and no hidden files, so every file kind is just a file.
  switch (kind) {
    case EntryKind::kAny:
      return directory || file;
    case EntryKind::kDirectory:
      return directory;
    case EntryKind::kFile:
    case EntryKind::kProgram:
    case EntryKind::kDeletableFile:
      return file;
  }
  return false;
}

std::optional<std::string> MemoryFileSystem::FindInCurrent(std::string_view name,
                                                           EntryKind kind) const {
  Entries entries(*this);
  // The path the resolver finds is checked against kind before it is made absolute.
  std::string path = FindInCurrentDirectory(entries, ToLinuxPath(name), kind);
  if (!IsPathOfKind(entries, path, kind)) return std::nullopt;
  return Resolve(path);
}

std::string MemoryFileSystem::ReadFile(std::string_view name, std::size_t max_bytes,
                                       ErrorNumber /*read_error*/, std::source_location where) {
  std::string exact = Resolve(name);
  // Open errors are keyed by the resolved exact path and checked before any lookup, so a
  // registered error fires even when no file exists.
  if (auto it = open_errors_.find(exact); it != open_errors_.end()) Fail(it->second, where);
  auto found = FindInCurrent(name, EntryKind::kFile);
  if (!found) Fail(kFileNotFound, where);
  return files_.at(*found).bytes.substr(0, max_bytes);
}

void MemoryFileSystem::ChangeDirectory(std::string_view directory, std::source_location where) {
  std::string target = Resolve(directory);
  // The log records the directory text as given, not the resolved path.
  if (!directories_.count(target)) Fail(kPathNotFound, where);
  current_directory = target;
  if (log_) log_->push_back("cd " + std::string(directory));
}

void MemoryFileSystem::DeleteFile(std::string_view name, std::source_location where) {
  auto found = FindInCurrent(name, EntryKind::kDeletableFile);
  if (!found) Fail(kFileNotFound, where);
  // A read-only file reports an access error and stays in place.
  if (files_.at(*found).read_only) Fail(kPathFileAccessError, where);
  // Only this name is erased; any hard link keeps the bytes.
  files_.erase(*found);
  if (log_) log_->push_back("del " + std::string(name));
}

std::optional<DirectoryIdentity> MemoryFileSystem::IdentifyDirectory(std::string_view directory) {
  auto it = directories_.find(Resolve(directory));
  if (it == directories_.end()) return std::nullopt;
  // The device number is fixed at 1, so a directory is identified by its number alone.
  return DirectoryIdentity{1, it->second};
}

std::optional<std::string> MemoryFileSystem::Find(std::string_view name) const {
  return FindPath(Entries(*this), Resolve(name), EntryKind::kFile);
}

std::optional<FileSnapshot> MemoryFileSystem::SnapshotFile(std::string_view name,
                                                           FileLookup lookup) {
  auto found =
      FindPath(Entries(*this), Resolve(name),
               lookup == FileLookup::kDeletable ? EntryKind::kDeletableFile : EntryKind::kFile);
  if (!found) return std::nullopt;
  const File& file = files_.at(*found);
  // Two names of a hard-linked file share an inode and so give equal identities.
  return FileSnapshot{{1, file.inode}, file.bytes};
}

}  // namespace zolmar::testing
