#include "setup/place_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "system/file_descriptor.h"
#include "system/write_all.h"

namespace zolmar::setup {
namespace {

std::string Reason(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

std::string PlaceFile(const std::string& directory, const std::string& name, int input,
                      mode_t mode) {
  // Every step goes through the directory opened once, so a directory renamed meanwhile by
  // whoever may write into its parent cannot send the file elsewhere half way.
  FileDescriptor folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.is_open()) return Reason("cannot open the directory " + directory);
  std::random_device seed;
  std::mt19937 random(seed());
  std::string temporary;
  FileDescriptor file;
  // O_EXCL and O_NOFOLLOW: the file is a new one of this program's own; a name that anybody
  // else put there first is left alone and another is drawn.
  for (int attempt = 0; attempt < 100 && !file.is_open(); ++attempt) {
    temporary = "." + name + "." + std::to_string(random() % 1000000000u);
    file = FileDescriptor(::openat(folder.get(), temporary.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.is_open() && errno != EEXIST) break;
  }
  if (!file.is_open()) return Reason("cannot make a file in " + directory);
  std::string failure;
  CopyResult copied = CopyAll(input, file.get());
  if (copied == CopyResult::kReadFailed) {
    failure = Reason("cannot read what goes into " + name);
  } else if (copied == CopyResult::kWriteFailed || ::fchmod(file.get(), mode) != 0 ||
             ::fsync(file.get()) != 0 || !file.Close()) {
    failure = Reason("cannot write " + directory + "/" + name);
  } else if (::renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) != 0) {
    failure = Reason("cannot put " + name + " in place in " + directory);
  }
  if (!failure.empty()) ::unlinkat(folder.get(), temporary.c_str(), 0);
  return failure;
}

}  // namespace zolmar::setup
