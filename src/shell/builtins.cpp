#include "shell/builtins.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "shell/output.h"
#include "system/disk_entries.h"
#include "system/file_descriptor.h"
#include "system/names.h"
#include "system/program_search.h"
#include "system/read_only.h"

namespace zolmar::shell {
namespace {

struct BuiltinName {
  std::string_view name;
  Builtin builtin;
  std::string_view glued;  // characters that may follow the name inside the first word
};

inline constexpr BuiltinName kBuiltinNames[] = {
    {"cls", Builtin::kCls, ""},     {"copy", Builtin::kCopy, ""}, {"cd", Builtin::kCd, ".\\"},
    {"chdir", Builtin::kCd, ".\\"}, {"del", Builtin::kDel, ""},   {"erase", Builtin::kDel, ""},
    {"echo", Builtin::kEcho, "."},  {"type", Builtin::kType, ""},
};

inline constexpr std::string_view kCopied = "        1 file(s) copied.\n";
inline constexpr std::string_view kRequiredParameterMissing = "Required parameter missing";

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// What echo prints for the text after its name, as typed: one blank or the dot is the separator,
// and everything after it is printed unchanged.
std::optional<std::string> EchoText(std::string_view after_name) {
  if (!after_name.empty() && after_name.front() == '.') return std::string(after_name.substr(1));
  std::string_view rest = after_name.empty() ? after_name : after_name.substr(1);
  std::string_view trimmed = TrimBlanks(rest);
  if (trimmed.empty()) return std::string("ECHO is on.");
  if (EqualsIgnoringCase(trimmed, "on") || EqualsIgnoringCase(trimmed, "off")) return std::nullopt;
  return std::string(rest);
}

// Fails with one line of report, status 1.
int Refuse(Output& out, std::string_view message) {
  out.WriteLine(message);
  return 1;
}

// Checks that a command got between min and max arguments; else says so.
bool CheckArgumentCount(const BuiltinCall& call, std::size_t min, std::size_t max, Output& out) {
  if (call.arguments.size() < min) {
    Refuse(out, kRequiredParameterMissing);
    return false;
  }
  if (call.arguments.size() > max) {
    Refuse(out, "Too many parameters - " + call.arguments[max]);
    return false;
  }
  return true;
}

int ChangeDirectory(const BuiltinCall& call, Output& out) {
  if (!CheckArgumentCount(call, 0, 1, out)) return 1;
  if (call.arguments.empty()) {
    std::error_code error;
    auto current = std::filesystem::current_path(error);
    if (error) return Refuse(out, "Invalid directory");
    out.WriteLine(current.native());
    return 0;
  }
  auto directory = FindEntry(ToLinuxPath(call.arguments.front()), EntryKind::kDirectory);
  if (!directory || ::chdir(directory->c_str()) != 0) return Refuse(out, "Invalid directory");
  return 0;
}

// Deletes one regular file; a link, a hidden file, a directory or a read-only file stays.
int DeleteFile(const BuiltinCall& call, Output& out) {
  if (!CheckArgumentCount(call, 1, 1, out)) return 1;
  auto file = FindEntry(ToLinuxPath(call.arguments.front()), EntryKind::kDeletableFile);
  if (!file) return Refuse(out, "File not found");
  struct stat info {};
  if (::lstat(file->c_str(), &info) != 0) return Refuse(out, "File not found");
  if (IsReadOnly(info.st_mode)) return Refuse(out, "Access denied");
  if (::unlink(file->c_str()) != 0) {
    return Refuse(out, errno == EACCES || errno == EPERM || errno == EROFS ? "Access denied"
                                                                           : "File not found");
  }
  return 0;
}

int TypeFile(const BuiltinCall& call, Output& out) {
  if (!CheckArgumentCount(call, 1, 1, out)) return 1;
  const std::string& word = call.arguments.front();
  auto file = FindEntry(ToLinuxPath(word), EntryKind::kFile);
  FileDescriptor in(file ? ::open(file->c_str(), O_RDONLY | O_CLOEXEC) : -1);
  if (!in.is_open()) return Refuse(out, "File not found - " + word);
  if (!out.CopyFrom(in.get())) return Refuse(out, "Read error - " + word);
  return out.error() == 0 ? 0 : 1;
}

int RunCall(const BuiltinCall& call, Output& out) {
  switch (call.builtin) {
    case Builtin::kCls:
      // Home first, then erase: the cursor ends at the top left of an empty screen.
      out.Write("\x1b[H\x1b[2J");
      return 0;
    case Builtin::kEcho:
      if (call.echo_text) out.WriteLine(*call.echo_text);
      return 0;
    case Builtin::kCd:
      return ChangeDirectory(call, out);
    case Builtin::kDel:
      return DeleteFile(call, out);
    case Builtin::kType:
      return TypeFile(call, out);
    case Builtin::kCopy: {
      if (!CheckArgumentCount(call, 1, 2, out)) return 1;
      // "copy FILE" alone copies into the current directory.
      auto outcome =
          CopyFile(call.arguments[0], call.arguments.size() > 1 ? call.arguments[1] : ".");
      out.Write(outcome.report);
      return outcome.status;
    }
  }
  return 1;
}

std::string_view BaseName(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

CopyOutcome CopyRefused(std::string_view message) { return {1, std::string(message) + "\n"}; }

// Where a copy goes: a directory target means the source's name in it. The file is an existing
// one of that name in any case, as on DOS, or else a new file of exactly that name.
std::optional<std::string> CopyTarget(const std::string& target, std::string_view source) {
  std::string file = target;
  if (auto directory = FindEntry(target, EntryKind::kDirectory)) {
    file = *directory + (directory->back() == '/' ? "" : "/") + std::string(BaseName(source));
  } else if (target.back() == '/') {
    return std::nullopt;
  }
  return FindEntry(file, EntryKind::kFile).value_or(file);
}

// Copies every byte from in to out; the message of the failure, or nullopt.
std::optional<std::string> CopyBytes(int in, int out, std::string_view source_word) {
  switch (CopyAll(in, out)) {
    case CopyResult::kDone:
      return std::nullopt;
    case CopyResult::kReadFailed:
      return "Read error - " + std::string(source_word);
    case CopyResult::kWriteFailed:
      break;
  }
  return errno == ENOSPC || errno == EDQUOT ? "Insufficient disk space" : "Write failure";
}

// Writes a new file, made here; a copy that fails removes it again.
CopyOutcome CopyIntoNewFile(int in, int fd, const std::string& target,
                            std::string_view source_word) {
  FileDescriptor out(fd);
  auto failure = CopyBytes(in, out.get(), source_word);
  bool closed = out.Close();
  if (failure || !closed) {
    ::unlink(target.c_str());
    return CopyRefused(failure.value_or("Write failure"));
  }
  return {0, std::string(kCopied)};
}

// Writes straight into an existing file: a device or a FIFO, which cannot be replaced, or a file
// in a directory where no file can be made beside it.
CopyOutcome CopyIntoExistingFile(int in, const std::string& target, std::string_view source_word,
                                 std::string_view target_word) {
  FileDescriptor out(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
  struct stat info {};
  if (out.get() < 0 || ::fstat(out.get(), &info) != 0) {
    bool denied = errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY;
    return CopyRefused(denied ? "Access denied"
                              : "File creation error - " + std::string(target_word));
  }
  if (S_ISREG(info.st_mode) && ::ftruncate(out.get(), 0) != 0) return CopyRefused("Write failure");
  auto failure = CopyBytes(in, out.get(), source_word);
  if (!out.Close() && !failure) failure = "Write failure";
  if (failure) return CopyRefused(*failure);
  return {0, std::string(kCopied)};
}

// Replaces an existing regular file as a whole: the copy is written to a temporary file beside
// it, which takes the old file's place only once every byte is on disk, so a copy that fails
// (a full disk) leaves the old file as it was. The new file keeps the old one's permissions and,
// where the user may give them, its owner and group. A symbolic link stays: the file it leads to
// is replaced.
CopyOutcome ReplaceFile(int in, const std::string& target, const struct stat& old,
                        std::string_view source_word, std::string_view target_word) {
  std::string destination = target;
  if (std::unique_ptr<char, void (*)(void*)> real(::realpath(target.c_str(), nullptr), std::free);
      real) {
    destination = real.get();
  }
  std::size_t slash = destination.rfind('/');
  std::string directory = slash == std::string::npos ? "" : destination.substr(0, slash + 1);
  std::string temporary =
      directory + "." + std::string(BaseName(destination)) + ".zolmar-copy-XXXXXX";
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM) {
      return CopyIntoExistingFile(in, target, source_word, target_word);
    }
    return CopyRefused(errno == ENOSPC || errno == EDQUOT
                           ? "Insufficient disk space"
                           : "File creation error - " + std::string(target_word));
  }
  FileDescriptor out(fd);
  // A user who may not give the file away (or its group) keeps it, with the old permissions.
  if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
    if (::fchown(out.get(), old.st_uid, old.st_gid) != 0) {
      [[maybe_unused]] bool group_kept =
          ::fchown(out.get(), static_cast<uid_t>(-1), old.st_gid) == 0;
    }
  }
  std::optional<std::string> failure;
  if (::fchmod(out.get(), old.st_mode & 07777) != 0) failure = "Write failure";
  if (!failure) failure = CopyBytes(in, out.get(), source_word);
  if (!failure && ::fsync(out.get()) != 0) {
    failure = errno == ENOSPC || errno == EDQUOT ? "Insufficient disk space" : "Write failure";
  }
  if (!out.Close() && !failure) failure = "Write failure";
  if (!failure && ::rename(temporary.c_str(), destination.c_str()) != 0) failure = "Write failure";
  if (failure) {
    ::unlink(temporary.c_str());
    return CopyRefused(*failure);
  }
  return {0, std::string(kCopied)};
}

}  // namespace

std::optional<BuiltinCall> MatchBuiltin(const Command& command) {
  if (command.words.empty()) return std::nullopt;
  const std::string& first = command.words.front();
  for (const BuiltinName& entry : kBuiltinNames) {
    std::size_t length = entry.name.size();
    if (first.size() < length || !EqualsIgnoringCase(first.substr(0, length), entry.name)) continue;
    if (first.size() > length && entry.glued.find(first[length]) == std::string_view::npos)
      continue;

    BuiltinCall call{entry.builtin, {}, std::nullopt};
    if (entry.builtin == Builtin::kEcho) {
      std::string_view text = command.text;
      text.remove_prefix(text.find(first));  // the blanks before the name
      call.echo_text = EchoText(text.substr(length));
      return call;
    }
    if (first.size() > length) call.arguments.push_back(first.substr(length));  // "cd.."
    call.arguments.insert(call.arguments.end(), command.words.begin() + 1, command.words.end());
    return call;
  }
  return std::nullopt;
}

int RunBuiltin(const BuiltinCall& call, int out_fd) {
  Output out(out_fd);
  int status = RunCall(call, out);
  if (out.error() == 0) return status;
  WriteLine(STDERR_FILENO,
            std::string("zolmar-shell: cannot write the output: ") + std::strerror(out.error()));
  return 1;
}

CopyOutcome CopyFile(std::string_view source_word, std::string_view target_word) {
  auto source = FindEntry(ToLinuxPath(source_word), EntryKind::kFile);
  FileDescriptor in(source ? ::open(source->c_str(), O_RDONLY | O_CLOEXEC) : -1);
  struct stat source_info {};
  if (in.get() < 0 || ::fstat(in.get(), &source_info) != 0) {
    return CopyRefused("File not found - " + std::string(source_word));
  }

  auto target = CopyTarget(ToLinuxPath(target_word.empty() ? "." : target_word), *source);
  if (!target) return CopyRefused("Invalid directory");
  // A new copy keeps the source's read and execute permissions, but is always writable by its
  // owner: DOS did not copy the read-only attribute.
  mode_t mode = (source_info.st_mode & 0777) | S_IWUSR;
  int fd = ::open(target->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd >= 0) return CopyIntoNewFile(in.get(), fd, *target, source_word);
  if (errno != EEXIST) {
    bool denied = errno == EACCES || errno == EPERM || errno == EROFS;
    return CopyRefused(denied ? "Access denied"
                              : "File creation error - " + std::string(target_word));
  }
  // The target exists. Whether it is the source itself (a link, a case variant, a directory that
  // is the source's own) is known by its identity: writing it would destroy it.
  struct stat target_info {};
  if (::stat(target->c_str(), &target_info) != 0) {
    return CopyRefused("File creation error - " + std::string(target_word));
  }
  if (target_info.st_dev == source_info.st_dev && target_info.st_ino == source_info.st_ino) {
    return CopyRefused("File cannot be copied onto itself");
  }
  if (!S_ISREG(target_info.st_mode)) {
    return CopyIntoExistingFile(in.get(), *target, source_word, target_word);
  }
  if (IsReadOnly(target_info.st_mode)) return CopyRefused("Access denied");
  return ReplaceFile(in.get(), *target, target_info, source_word, target_word);
}

}  // namespace zolmar::shell
