// The file system of Linux, with the names and refusals the program expects.
#pragma once

#include "system/file_system.h"

namespace zolmar {

class PosixFileSystem : public FileSystem {
 public:
  std::string ReadFile(std::string_view name, std::size_t max_bytes, ErrorNumber read_error,
                       std::source_location where) override;
  void ChangeDirectory(std::string_view directory, std::source_location where) override;
  void DeleteFile(std::string_view name, std::source_location where) override;
  std::optional<DirectoryIdentity> IdentifyDirectory(std::string_view directory) override;
  std::optional<FileSnapshot> SnapshotFile(std::string_view name, FileLookup lookup) override;
};

// The error number of a refused open, from errno. name is the name that was opened.
ErrorNumber OpenErrorNumber(int error, std::string_view name);

}  // namespace zolmar
