// A protocol program (sz, rz, kermit) talking to the line through descriptors of the driver's
// own (two pipes, or a pseudo terminal), the bytes moved both ways by one poll loop: the program
// never sits on the line itself, so its end cannot cut off the last bytes it wrote, its messages
// never go into the line, and the driver sees every byte that crosses it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace zolmar::drivers {

// How long the driver gives each party; ZOLMAR_DRIVER_WAITS ("cancel=2,hangup=1,drain=1,
// settle=0.5,progress=0.2", seconds) shortens them for tests and slow machines.
struct Timings {
  using Duration = std::chrono::milliseconds;
  Duration cancel_grace{5000};  // a cancelled program's time to tell the far end, then SIGKILL
  Duration hangup_grace{5000};  // a program's time to finish after the line went away
  Duration exit_grace{1000};    // output still coming after the program ended (a grandchild)
  Duration drain{5000};         // the line's time to send what was written to it
  Duration settle{2000};        // port tty: the user's terminal program's time to come back
  Duration progress{1000};      // between two looks at the transfer's progress

  static Timings FromEnvironment();
};

// Bytes on their way from one descriptor to another.
class Queue {
 public:
  Queue(int from, int to) : from_(from), to_(to) {}

  bool WantsInput() const { return !ended_ && buffer_.size() < kLimit; }
  bool WantsOutput() const { return to_ >= 0 && !buffer_.empty(); }
  bool Ended() const { return ended_; }
  bool Empty() const { return buffer_.empty(); }
  int from() const { return from_; }
  int to() const { return to_; }
  std::size_t taken() const { return taken_; }  // read from `from`
  std::size_t moved() const { return moved_; }  // written to `to`

  // Reads what `from` has; the bytes read, empty at its end (or an error: a hung-up line).
  std::string_view Read();
  // Writes what it can to `to`; false when `to` is gone (EPIPE, EIO).
  bool Write();
  // Nothing more comes from `from`.
  void End() { ended_ = true; }
  // `to` is gone: what is left cannot be delivered, and whatever still comes is dropped.
  void LoseSink() {
    to_ = -1;
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kLimit = 1 << 16;
  int from_;
  int to_;
  std::string buffer_;
  std::string chunk_;
  std::size_t taken_ = 0;
  std::size_t moved_ = 0;
  bool ended_ = false;
};

struct RelayResult {
  int wait_status = 0;        // the program's, as waitpid gives it
  int cancelled_by = 0;       // the signal that cancelled the transfer, or 0
  bool line_hung_up = false;  // the line went away and the program was ended
  std::size_t bytes_from_line = 0;
  std::size_t bytes_to_line = 0;
};

class Relay {
 public:
  // Bytes as they crossed the line: from_line true for what came from the far end.
  using Watcher = std::function<void(bool from_line, std::string_view bytes)>;
  // One line the program wrote to its standard error, without its line end.
  using MessageSink = std::function<void(std::string_view line)>;

  // line_fd: the line; to_program and from_program: the driver's ends of the program's input
  // and output; messages: the read end of its standard error (the relay closes all three);
  // program: the program's process, leader of its group.
  Relay(int line_fd, int to_program, int from_program, int messages, pid_t program,
        const Timings& timings);
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;
  ~Relay();

  // Moves bytes until the program has ended and all it wrote has gone to the line, calling
  // watch for every byte that crosses the line and tick every timings.progress.
  RelayResult Run(const Watcher& watch, const std::function<void()>& tick,
                  const MessageSink& message);

 private:
  ssize_t ReadMessages(const MessageSink& message);

  void Cancel(int signal_number);
  void EndProgram(int signal_number);
  bool ProgramEnded();

  using Clock = std::chrono::steady_clock;
  int line_fd_;
  Queue to_program_;  // line -> program
  Queue to_line_;     // program -> line
  int messages_;
  std::string message_;  // a line of the program's messages, not yet ended
  pid_t program_;
  Timings timings_;
  RelayResult result_;
  bool exited_ = false;
  Clock::time_point exited_at_{};
  Clock::time_point kill_at_ = Clock::time_point::max();    // SIGKILL after a SIGTERM
  Clock::time_point hangup_at_ = Clock::time_point::max();  // SIGTERM after the line went
  bool terminated_ = false;
};

}  // namespace zolmar::drivers
