#include "setup/loopback.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "drivers/serial_line.h"

namespace zolmar::setup {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Nothing for this long after the last byte moved: whatever was coming back has come.
constexpr auto kQuiet = 1s;
// Once as many bytes as were sent are back, a short while for any extra.
constexpr auto kExtra = 100ms;

}  // namespace

LoopbackResult RunLoopback(const std::string& device, std::optional<unsigned> rate) {
  std::string warning;
  drivers::SerialLine line(device, rate, /*lock=*/true, warning);
  // What came in before the test is not the test's.
  ::tcflush(line.fd(), TCIOFLUSH);
  std::string pattern;
  for (int value = 0; value < 256; ++value) pattern += static_cast<char>(value);

  LoopbackResult result;
  result.rate = line.rate();
  std::string back;
  std::size_t written = 0;
  auto last_move = Clock::now();
  for (;;) {
    auto now = Clock::now();
    bool all_back = back.size() >= pattern.size();
    if (now - last_move >= (all_back ? kExtra : kQuiet)) break;
    pollfd wait{line.fd(), static_cast<short>(POLLIN | (written < pattern.size() ? POLLOUT : 0)),
                0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>((all_back ? kExtra : kQuiet) -
                                                                      (now - last_move));
    int ready = ::poll(&wait, 1, static_cast<int>(std::max<long>(left.count(), 1)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    if (wait.revents & POLLOUT) {
      ssize_t count = ::write(line.fd(), pattern.data() + written, pattern.size() - written);
      if (count > 0) {
        written += static_cast<std::size_t>(count);
        last_move = Clock::now();
      }
    }
    if (wait.revents & POLLIN) {
      char buffer[512];
      ssize_t count = ::read(line.fd(), buffer, sizeof buffer);
      if (count > 0) {
        back.append(buffer, static_cast<std::size_t>(count));
        last_move = Clock::now();
      }
    }
    if (wait.revents & (POLLERR | POLLHUP | POLLNVAL) && !(wait.revents & POLLIN)) break;
  }
  result.sent = written;
  result.received = back.size();
  for (std::size_t i = 0; i < back.size(); ++i) {
    if (i >= pattern.size() || back[i] != pattern[i]) ++result.wrong;
  }
  line.Drain(1);
  return result;
}

}  // namespace zolmar::setup
