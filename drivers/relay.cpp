#include "drivers/relay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <vector>

#include "drivers/signals.h"

namespace zolmar::drivers {
namespace {

void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

std::optional<Timings::Duration> Seconds(std::string_view text) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return Timings::Duration(static_cast<long long>(value * 1000));
}

}  // namespace

Timings Timings::FromEnvironment() {
  Timings timings;
  const char* text = std::getenv("ZOLMAR_DRIVER_WAITS");
  std::string_view rest = text ? text : "";
  const struct {
    std::string_view name;
    Duration Timings::*field;
  } fields[] = {{"cancel", &Timings::cancel_grace}, {"hangup", &Timings::hangup_grace},
                {"exit", &Timings::exit_grace},     {"drain", &Timings::drain},
                {"settle", &Timings::settle},       {"progress", &Timings::progress}};
  while (!rest.empty()) {
    std::size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    std::size_t equals = item.find('=');
    if (equals == std::string_view::npos) continue;
    for (const auto& field : fields) {
      if (item.substr(0, equals) != field.name) continue;
      if (auto value = Seconds(item.substr(equals + 1))) timings.*field.field = *value;
    }
  }
  // A progress look at least every tenth of a second would only cost time.
  timings.progress = std::max(timings.progress, Duration(100));
  return timings;
}

std::string_view Queue::Read() {
  chunk_.resize(8192);
  ssize_t length = ::read(from_, chunk_.data(), chunk_.size());
  if (length > 0) {
    buffer_.append(chunk_.data(), static_cast<std::size_t>(length));
    taken_ += static_cast<std::size_t>(length);
    return std::string_view(chunk_.data(), static_cast<std::size_t>(length));
  }
  if (length == 0 || (errno != EAGAIN && errno != EINTR)) ended_ = true;  // EIO: hung up
  return {};
}

bool Queue::Write() {
  ssize_t length = ::write(to_, buffer_.data(), buffer_.size());
  if (length > 0) {
    buffer_.erase(0, static_cast<std::size_t>(length));
    moved_ += static_cast<std::size_t>(length);
    return true;
  }
  return length < 0 && (errno == EAGAIN || errno == EINTR);
}

Relay::Relay(int line_fd, int to_program, int from_program, int messages, pid_t program,
             const Timings& timings)
    : line_fd_(line_fd),
      to_program_(line_fd, to_program),
      to_line_(from_program, line_fd),
      messages_(messages),
      program_(program),
      timings_(timings) {
  SetNonBlocking(to_program);
  SetNonBlocking(from_program);
  if (messages_ >= 0) SetNonBlocking(messages_);
}

Relay::~Relay() {
  if (to_program_.to() >= 0) ::close(to_program_.to());
  ::close(to_line_.from());
  if (messages_ >= 0) ::close(messages_);
}

ssize_t Relay::ReadMessages(const MessageSink& message) {
  char chunk[1024];
  ssize_t length = ::read(messages_, chunk, sizeof chunk);
  if (length <= 0 && !(length < 0 && (errno == EAGAIN || errno == EINTR))) {
    ::close(messages_);
    messages_ = -1;
  }
  for (ssize_t i = 0; i < length; ++i) {
    // A line ends at CR or LF: lrzsz ends some of its lines with CR alone.
    if (chunk[i] == '\r' || chunk[i] == '\n') {
      if (!message_.empty()) message(message_);
      message_.clear();
    } else if (message_.size() < 4096) {
      message_ += chunk[i];
    }
  }
  if (messages_ < 0 && !message_.empty()) {
    message(message_);
    message_.clear();
  }
  return length;
}

void Relay::EndProgram(int signal_number) {
  if (terminated_ || exited_) return;
  terminated_ = true;
  ::kill(-program_, signal_number);
  kill_at_ = Clock::now() + timings_.cancel_grace;
}

void Relay::Cancel(int signal_number) {
  if (result_.cancelled_by) return;
  result_.cancelled_by = signal_number;
  EndProgram(SIGTERM);
}

bool Relay::ProgramEnded() {
  if (exited_) return true;
  int status = 0;
  if (::waitpid(program_, &status, WNOHANG) != program_) return false;
  exited_ = true;
  exited_at_ = Clock::now();
  result_.wait_status = status;
  return true;
}

RelayResult Relay::Run(const Watcher& watch, const std::function<void()>& tick,
                       const MessageSink& message) {
  Clock::time_point next_tick = Clock::now() + timings_.progress;
  if (CaughtSignal()) Cancel(CaughtSignal());
  bool line_gone = false;
  while (true) {
    Clock::time_point now = Clock::now();
    bool output_done = to_line_.Ended() && to_line_.Empty();
    // The end: the program has ended and all it wrote has gone to the line (or can never go:
    // the line went away). Output that a process the program left behind keeps open is not
    // waited for long.
    if (ProgramEnded() && (output_done || now >= exited_at_ + timings_.exit_grace)) break;

    // The poll set follows the queues: a descriptor is watched only for what its queue wants.
    std::vector<pollfd> fds;
    auto watch_fd = [&](int fd, short events) -> std::optional<std::size_t> {
      if (fd < 0 || events == 0) return std::nullopt;
      fds.push_back({fd, events, 0});
      return fds.size() - 1;
    };
    watch_fd(SignalPipe(), POLLIN);
    // A hung-up line is not polled for input: it would say so again and again.
    auto line = watch_fd(line_fd_,
                         static_cast<short>((to_program_.WantsInput() && !line_gone ? POLLIN : 0) |
                                            (to_line_.WantsOutput() ? POLLOUT : 0)));
    auto program_in = watch_fd(to_program_.to(), to_program_.WantsOutput() ? POLLOUT : 0);
    auto program_out = watch_fd(to_line_.from(), to_line_.WantsInput() ? POLLIN : 0);
    auto messages = watch_fd(messages_, POLLIN);

    Clock::time_point wake = std::min({next_tick, kill_at_, hangup_at_});
    if (exited_) wake = std::min(wake, exited_at_ + timings_.exit_grace);
    auto timeout = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
    if (::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(timeout, 0))) < 0 &&
        errno != EINTR) {
      break;
    }
    if (fds[0].revents) {
      DrainSignalPipe();
      if (CaughtSignal()) Cancel(CaughtSignal());
    }
    short line_events = line ? fds[*line].revents : 0;
    if (line_events & POLLNVAL) break;
    if ((line_events & (POLLIN | POLLHUP | POLLERR)) && to_program_.WantsInput() && !line_gone) {
      std::string_view bytes = to_program_.Read();
      if (!bytes.empty()) watch(true, bytes);
      line_gone = to_program_.Ended();
    }
    if ((line_events & POLLHUP) && !(line_events & POLLIN)) line_gone = true;
    if ((line_events & (POLLOUT | POLLERR)) && to_line_.WantsOutput() && !to_line_.Write()) {
      line_gone = true;  // nothing more can reach the far end
      to_line_.LoseSink();
    }
    if (program_in && fds[*program_in].revents && !to_program_.Write()) {
      ::close(to_program_.to());  // the program no longer reads
      to_program_.LoseSink();
      to_program_.End();
    }
    if (program_out && fds[*program_out].revents) {
      std::string_view bytes = to_line_.Read();
      if (!bytes.empty() && to_line_.to() >= 0) watch(false, bytes);
      // The line is gone: keep reading, so that the program never blocks on a full pipe.
      if (to_line_.to() < 0) to_line_.LoseSink();
    }
    if (messages && fds[*messages].revents) ReadMessages(message);
    if (line_gone) {
      // The line went away (the far end or the modem hung up): the program gets what came
      // before and the end of its input, and a while to finish before it is ended.
      to_program_.End();
      if (hangup_at_ == Clock::time_point::max()) hangup_at_ = Clock::now() + timings_.hangup_grace;
    }
    if (to_program_.Ended() && to_program_.Empty() && to_program_.to() >= 0) {
      ::close(to_program_.to());
      to_program_.LoseSink();
    }

    now = Clock::now();
    if (now >= next_tick) {
      tick();
      next_tick = now + timings_.progress;
    }
    if (now >= hangup_at_ && !terminated_ && !exited_) {
      result_.line_hung_up = true;
      EndProgram(SIGTERM);
    }
    if (now >= kill_at_) {
      if (!exited_) ::kill(-program_, SIGKILL);
      kill_at_ = Clock::time_point::max();
    }
  }
  // What the program said last, up to its end.
  while (messages_ >= 0 && ReadMessages(message) > 0) {
  }
  if (!message_.empty()) message(message_);
  if (!exited_) {
    // Something went wrong with the descriptors: the program is ended, not left behind.
    ::kill(-program_, SIGKILL);
    int status = 0;
    while (::waitpid(program_, &status, 0) < 0 && errno == EINTR) {
    }
    result_.wait_status = status;
  }
  result_.bytes_from_line = to_program_.taken();
  result_.bytes_to_line = to_line_.moved();
  return result_;
}

}  // namespace zolmar::drivers
