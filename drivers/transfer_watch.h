// Watching a transfer from the outside: the file headers that cross the line say which file is
// on its way and what length it announced; the protocol program's open file says how far it
// has got. Both feed the progress line and, afterwards, the result of each file.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/display.h"
#include "drivers/file_headers.h"

namespace zolmar::drivers {

class TransferWatch {
 public:
  using Clock = std::chrono::steady_clock;

  // A file as the sender announced it, and when.
  struct Announced {
    FileHeader header;
    Clock::time_point at;
  };

  // send: the driver sends (its bytes to the line are the sender's); program: the protocol
  // program, whose open file shows the progress.
  TransferWatch(Protocol protocol, bool send, pid_t program);

  // Bytes as they crossed the line (from_line: from the far end).
  void Watch(bool from_line, std::string_view bytes);
  // The progress line as it stands.
  std::string ProgressLine() const;

  const std::vector<Announced>& announced() const { return announced_; }
  std::vector<FileHeader> Headers() const;
  // Seconds the data of the file at index flowed: from its header to the next one's, or to the
  // last byte of data; 0 for no such file.
  double FileSeconds(int index) const;
  // Seconds from the first header to the last byte of data.
  double DataSeconds() const;

 private:
  FileHeaderReader reader_;
  bool send_;
  pid_t program_;
  Clock::time_point started_ = Clock::now();
  Clock::time_point data_end_{};
  std::vector<Announced> announced_;
};

}  // namespace zolmar::drivers
