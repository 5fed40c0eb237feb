// Writing the interpreter's own texts. Lines end in "\n" alone: the menu gives the terminal back
// in its cooked mode before it runs a command, so the terminal turns "\n" into CR LF itself, and
// a redirected file gets Linux line ends.
#pragma once

#include <string_view>

#include "system/write_all.h"  // WriteAll

namespace zolmar::shell {

// Writes the text and a line end; a message about a failure that has no one else to tell.
void WriteLine(int fd, std::string_view text);

// A built-in command's output. A write that does not go through is remembered, and nothing more
// is written: the command has failed, whatever it goes on to do.
class Output {
 public:
  explicit Output(int fd) : fd_(fd) {}
  void Write(std::string_view bytes);
  void WriteLine(std::string_view text);
  // Writes everything read from the descriptor; false when reading it failed.
  bool CopyFrom(int in);
  // errno of the write that failed; 0 while every write went through.
  int error() const { return error_; }

 private:
  int fd_;
  int error_ = 0;
};

}  // namespace zolmar::shell
