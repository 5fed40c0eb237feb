// A file descriptor this program opened: closed when its owner goes, or earlier by Close, which
// says whether the last writes reached the file.
#pragma once

namespace zolmar {

class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { Close(); }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  // Closes now; false when the close reports that written bytes were lost (a full disk, a
  // network file system), or when there was nothing open.
  bool Close();

 private:
  int fd_ = -1;
};

}  // namespace zolmar
