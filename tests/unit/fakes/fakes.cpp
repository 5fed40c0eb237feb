#include "fakes/fakes.h"

#include <algorithm>
#include <stdexcept>

#include "system/names.h"

namespace zolmar::testing {
namespace {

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
  if (keys_.empty()) return redirected_ ? KeyPoll::Ended() : KeyPoll::None();
  KeyText key = keys_.front();
  keys_.pop_front();
  if (key.empty()) return KeyPoll::None();
  return KeyPoll::Key(std::move(key));
}

void ScriptedKeyboard::WaitForInput() {
  if (keys_.empty() && !redirected_) {
    throw std::logic_error("ScriptedKeyboard: waiting for a key that the script does not hold");
  }
}

void ScriptedKeyboard::DiscardTypeAhead() {
  ++discards_;
  keys_.clear();
}

void RecordingRunner::Run(std::string_view line, std::source_location where) {
  lines.emplace_back(line);
  if (log_) log_->push_back("run " + std::string(line));
  if (on_run) on_run(line, where);
}

void MemoryFileSystem::AddDirectory(const std::string& path) {
  std::string normal = Normalize(path);
  if (!directories_.count(normal)) directories_[normal] = directories_.size() + 100;
}

void MemoryFileSystem::AddFile(const std::string& path, std::string bytes, bool read_only) {
  // Writing over a file keeps it the same file, as a write on disk does.
  auto it = files_.find(Normalize(path));
  unsigned long long inode = it != files_.end() ? it->second.inode : next_inode_++;
  File file{std::move(bytes), read_only, inode};
  for (auto& [other_path, other] : files_) {
    if (other.inode == inode) other = file;  // every name of the file sees the new bytes
  }
  files_[Normalize(path)] = file;
}

void MemoryFileSystem::AddLink(const std::string& path, const std::string& target) {
  files_[Normalize(path)] = files_.at(Normalize(target));
}

std::string MemoryFileSystem::Resolve(std::string_view name) const {
  std::string text(name);
  std::replace(text.begin(), text.end(), '\\', '/');
  if (!text.empty() && text.front() == '/') return Normalize(text);
  return Normalize(current_directory + "/" + text);
}

std::optional<std::string> MemoryFileSystem::FindInCurrent(std::string_view name) const {
  std::string exact = Resolve(name);
  if (files_.count(exact)) return exact;
  std::string dir = current_directory;
  for (const auto& [path, file] : files_) {
    auto slash = path.find_last_of('/');
    std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    if (parent == dir && EqualsIgnoringCase(path.substr(slash + 1), name)) return path;
  }
  return std::nullopt;
}

std::string MemoryFileSystem::ReadFile(std::string_view name, std::size_t max_bytes,
                                       ErrorNumber /*read_error*/, std::source_location where) {
  std::string exact = Resolve(name);
  if (auto it = open_errors_.find(exact); it != open_errors_.end()) Fail(it->second, where);
  auto found = FindInCurrent(name);
  if (!found) Fail(kFileNotFound, where);
  return files_.at(*found).bytes.substr(0, max_bytes);
}

void MemoryFileSystem::ChangeDirectory(std::string_view directory, std::source_location where) {
  std::string target = Resolve(directory);
  if (!directories_.count(target)) Fail(kPathNotFound, where);
  current_directory = target;
  if (log_) log_->push_back("cd " + std::string(directory));
}

void MemoryFileSystem::DeleteFile(std::string_view name, std::source_location where) {
  auto found = FindInCurrent(name);
  if (!found) Fail(kFileNotFound, where);
  if (files_.at(*found).read_only) Fail(kPathFileAccessError, where);
  files_.erase(*found);
  if (log_) log_->push_back("del " + std::string(name));
}

std::optional<DirectoryIdentity> MemoryFileSystem::IdentifyDirectory(std::string_view directory) {
  auto it = directories_.find(Resolve(directory));
  if (it == directories_.end()) return std::nullopt;
  return DirectoryIdentity{1, it->second};
}

std::optional<std::string> MemoryFileSystem::FindEntry(const std::string& directory,
                                                       const std::string& name,
                                                       bool want_directory) const {
  std::string prefix = directory == "/" ? "/" : directory + "/";
  auto exists = [&](const std::string& path) {
    return want_directory ? directories_.count(path) != 0 : files_.count(path) != 0;
  };
  if (exists(prefix + name)) return prefix + name;
  std::optional<std::string> found;
  auto consider = [&](const std::string& path) {
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return true;
    std::string rest = path.substr(prefix.size());
    if (rest.find('/') != std::string::npos || !EqualsIgnoringCase(rest, name)) return true;
    if (found) return false;
    found = path;
    return true;
  };
  if (want_directory) {
    for (const auto& [path, inode] : directories_) {
      if (!consider(path)) return std::nullopt;
    }
  } else {
    for (const auto& [path, file] : files_) {
      if (!consider(path)) return std::nullopt;
    }
  }
  return found;
}

std::optional<std::string> MemoryFileSystem::Find(std::string_view name) const {
  std::string path = Resolve(name);
  std::string directory = "/";
  std::size_t start = 1;
  while (true) {
    std::size_t slash = path.find('/', start);
    std::string part = path.substr(start, slash == std::string::npos ? slash : slash - start);
    if (slash == std::string::npos) return FindEntry(directory, part, /*want_directory=*/false);
    auto found = FindEntry(directory, part, /*want_directory=*/true);
    if (!found) return std::nullopt;
    directory = *found;
    start = slash + 1;
  }
}

std::optional<FileSnapshot> MemoryFileSystem::SnapshotFile(std::string_view name,
                                                           FileLookup /*lookup*/) {
  auto found = Find(name);
  if (!found) return std::nullopt;
  const File& file = files_.at(*found);
  return FileSnapshot{{1, file.inode}, file.bytes};
}

}  // namespace zolmar::testing
