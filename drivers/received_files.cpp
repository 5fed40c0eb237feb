#include "drivers/received_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "drivers/dos_names.h"
#include "system/file_descriptor.h"
#include "system/names.h"
#include "system/write_all.h"

namespace zolmar::drivers {
namespace {

constexpr unsigned kMostCandidates = 10000;
constexpr int kDeepestFolder = 16;

mode_t CurrentUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder == ".") return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Moves `from` (in from_dir) to `name` (in to_dir) only when no entry has that name; 0 or errno.
int MoveIfFree(int from_dir, const std::string& from, int to_dir, const std::string& name) {
  if (::renameat2(from_dir, from.c_str(), to_dir, name.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system that cannot rename without replacing: a new link never replaces either.
  if (::linkat(from_dir, from.c_str(), to_dir, name.c_str(), 0) != 0) return errno;
  ::unlinkat(from_dir, from.c_str(), 0);
  return 0;
}

struct Arrival {
  std::string path;  // in the private folder
  std::uint64_t bytes = 0;
  mode_t mode = 0;
  bool taken = false;
};

// The regular files under a folder, with their paths from it; the folders found, deepest last.
void ListArrivals(int dir_fd, const std::string& prefix, int depth, std::vector<Arrival>& files,
                  std::vector<std::string>& folders) {
  int copy = ::dup(dir_fd);
  if (copy < 0) return;
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    ::close(copy);
    return;
  }
  ::rewinddir(dir);
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    struct stat info {};
    if (::fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    std::string path = prefix + name;
    if (S_ISREG(info.st_mode)) {
      files.push_back({path, static_cast<std::uint64_t>(info.st_size), info.st_mode, false});
    } else if (S_ISDIR(info.st_mode) && depth < kDeepestFolder) {
      FileDescriptor sub(
          ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!sub.is_open()) continue;
      ListArrivals(sub.get(), path + "/", depth + 1, files, folders);
      folders.push_back(path);
    }
  }
}

}  // namespace

std::string SafeFileName(std::string_view received_name) {
  std::string name(LastPart(received_name));
  for (char& c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '_';
  }
  if (!name.empty() && name.front() == '.') name.front() = '_';
  if (name.empty()) name = "unnamed";
  return name;
}

std::string CandidateName(std::string_view name, unsigned n) {
  if (n == 0) return std::string(name);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) dot = name.size();
  return std::string(name.substr(0, dot)) + "-" + std::to_string(n) + std::string(name.substr(dot));
}

ReceiveFolder::ReceiveFolder(const std::string& folder) : folder_(folder) {
  std::string pattern = Join(folder.empty() ? "." : folder, ".zolmar-receive-XXXXXX");
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw ReceiveError("cannot receive into " + (folder.empty() ? std::string(".") : folder) +
                       ": " + std::strerror(errno) + "; nothing was received");
  }
  private_folder_ = pattern;
}

ReceiveFolder::~ReceiveFolder() {
  FileDescriptor private_dir(
      ::open(private_folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (private_dir.is_open()) {
    // Copies offered for a recovery that never ran are only copies.
    for (const Offered& offered : offered_) ::unlinkat(private_dir.get(), offered.name.c_str(), 0);
    std::vector<Arrival> files;
    std::vector<std::string> folders;
    ListArrivals(private_dir.get(), "", 0, files, folders);
    for (const std::string& folder : folders) {
      ::unlinkat(private_dir.get(), folder.c_str(), AT_REMOVEDIR);
    }
  }
  ::rmdir(private_folder_.c_str());  // only when empty: what could not be stored stays
}

std::size_t ReceiveFolder::OfferCutOffFiles() {
  FileDescriptor folder(
      ::open(folder_.empty() ? "." : folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  FileDescriptor private_dir(
      ::open(private_folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.is_open() || !private_dir.is_open()) return 0;
  std::vector<Arrival> files;
  std::vector<std::string> no_folders;
  // Only the receive folder itself: its subfolders are not this program's.
  ListArrivals(folder.get(), "", kDeepestFolder, files, no_folders);
  for (const Arrival& file : files) {
    std::string_view name = file.path;
    if (!name.ends_with(kCutOffSuffix) || name.size() == kCutOffSuffix.size()) continue;
    std::string original(name.substr(0, name.size() - kCutOffSuffix.size()));
    if (original.starts_with(".") || original == ".zolmar-receive") continue;
    FileDescriptor in(::openat(folder.get(), file.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    FileDescriptor out(::openat(private_dir.get(), original.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!in.is_open() || !out.is_open()) continue;
    if (CopyAll(in.get(), out.get()) != CopyResult::kDone || !out.Close()) {
      ::unlinkat(private_dir.get(), original.c_str(), 0);
      continue;
    }
    offered_.push_back({original, file.path, file.bytes});
  }
  return offered_.size();
}

std::vector<StoredFile> ReceiveFolder::Store(const std::vector<FileHeader>& headers,
                                             bool ended_well,
                                             const std::optional<std::string>& first_as) {
  std::vector<StoredFile> stored;
  FileDescriptor folder(
      ::open(folder_.empty() ? "." : folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  FileDescriptor private_dir(
      ::open(private_folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.is_open() || !private_dir.is_open()) {
    StoredFile lost;
    lost.problem = "the receive folder went away: what arrived is in " + private_folder_;
    stored.push_back(lost);
    return stored;
  }
  std::vector<Arrival> arrivals;
  std::vector<std::string> folders;
  ListArrivals(private_dir.get(), "", 0, arrivals, folders);

  // Each announced file with what arrived under its name, in the order the far end sent them;
  // then what arrived without an announcement.
  std::vector<std::pair<std::optional<FileHeader>, Arrival*>> order;
  std::vector<int> header_of;
  for (const FileHeader& header : headers) {
    header_of.push_back(static_cast<int>(header_of.size()));
    Arrival* match = nullptr;
    for (Arrival& arrival : arrivals) {
      if (!arrival.taken && EqualsIgnoringCase(LastPart(arrival.path), LastPart(header.name))) {
        match = &arrival;
        break;
      }
    }
    if (match) match->taken = true;
    order.emplace_back(header, match);
  }
  for (Arrival& arrival : arrivals) {
    if (!arrival.taken) {
      order.emplace_back(std::nullopt, &arrival);
      header_of.push_back(-1);
    }
  }

  mode_t mask = CurrentUmask();
  bool first = true;
  for (std::size_t index = 0; index < order.size(); ++index) {
    auto& [header, arrival] = order[index];
    StoredFile file;
    file.header = header_of[index];
    file.name = header ? header->name : arrival->path;
    if (header) file.announced = header->length;
    if (!arrival) {
      // Announced, but nothing was stored: the program skipped it, or the transfer ended before.
      stored.push_back(file);
      continue;
    }
    file.bytes = arrival->bytes;
    file.complete = ended_well || (file.announced && *file.announced == file.bytes);
    auto offered = std::find_if(offered_.begin(), offered_.end(),
                                [&](const Offered& o) { return o.name == arrival->path; });
    if (offered != offered_.end() && offered->bytes == arrival->bytes) {
      // Offered for recovery, not sent again: the cut-off file stays as it was.
      ::unlinkat(private_dir.get(), arrival->path.c_str(), 0);
      offered_.erase(offered);
      continue;
    }
    // Permission bits as a new file of this user gets them: never set-user-ID, never more open
    // than the umask allows, whatever the far end asked for.
    ::fchmodat(private_dir.get(), arrival->path.c_str(), arrival->mode & 0777 & ~mask, 0);

    std::string wanted = first && first_as ? *first_as : SafeFileName(file.name);
    first = false;
    if (offered != offered_.end() && !file.complete) {
      // A recovery that got further but not to the end: the longer cut-off file replaces the
      // shorter one, which it begins with.
      if (::renameat(private_dir.get(), arrival->path.c_str(), folder.get(),
                     offered->cut_off.c_str()) == 0) {
        file.path = Join(folder_, offered->cut_off);
      } else {
        file.problem = std::strerror(errno);
      }
      offered_.erase(offered);
      stored.push_back(file);
      continue;
    }
    if (!file.complete) wanted += kCutOffSuffix;
    file.wanted = wanted;
    int error = EEXIST;
    std::string name;
    for (unsigned n = 0; n < kMostCandidates && error == EEXIST; ++n) {
      name = CandidateName(wanted, n);
      error = MoveIfFree(private_dir.get(), arrival->path, folder.get(), name);
      file.renamed = n > 0;
    }
    if (error != 0) {
      file.problem = std::strerror(error);
      stored.push_back(file);
      continue;
    }
    file.path = Join(folder_, name);
    if (offered != offered_.end()) {
      // Completed: the cut-off file it began with is no longer needed.
      ::unlinkat(folder.get(), offered->cut_off.c_str(), 0);
      file.completed_cut_off = true;
      offered_.erase(offered);
    }
    stored.push_back(file);
  }
  for (const std::string& sub : folders) ::unlinkat(private_dir.get(), sub.c_str(), AT_REMOVEDIR);
  return stored;
}

}  // namespace zolmar::drivers
