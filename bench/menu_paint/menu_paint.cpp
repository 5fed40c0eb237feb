// Times zolmar painting its menus in a pseudo-terminal of 80x25, next to baselines started the
// same way in the same run:
//
//   first paint  spawn until the terminal shows the whole first menu; against `cat` of the same
//                screen pre-rendered as ANSI (the least any program can take to put that
//                picture on a terminal) and against `dialog --menu` with five items;
//   next menu    key "B" until the batch menu is shown whole; against zolmar's own first paint;
//   bytes        what reaches the terminal for each screen, against its pre-rendered ANSI;
//   memory       peak resident set (VmHWM) while waiting at a menu, against dialog's.
//
// What the terminal shows is decoded by libvterm. A picture counts as painted when every cell
// (character, colours, attributes) equals the picture the program settles on, taken beforehand
// in a calibration run; so the clock stops on the last byte that mattered, not on a quiet spell.
// The programs take turns in each round, so that the machine's noise falls on all of them.
//
// Usage: menu_paint --zolmar BIN --work DIR [--runs N] [--also LABEL=BIN]... [--term NAME]
//                   [--colorterm VALUE] [--ansi DIR] [--bytes-only] [--profiles TERM,...]
//   DIR holds install/ (param.dat and the five screens), ansi/NAME.ans for each screen, and
//   first/NAME/ (an installation whose first menu is that screen). --also times another build
//   of zolmar (its first paint and memory) in the same rounds. --term and --colorterm are the
//   terminal's TERM (xterm-256color unless given) and COLORTERM (unset unless given); the
//   pre-rendered screens (in --ansi, DIR/ansi unless given) must be in the palette they choose.
//   --bytes-only counts the bytes of each screen painted from the start, nothing else.
//   --profiles counts them under each terminal type named, against TERM=xterm in the same run.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kRows = 25;
constexpr int kColumns = 80;
// A program is taken to have drawn all it will when nothing more arrives for this long.
constexpr auto kSettled = 400ms;
// After the picture is complete: long enough for the last bytes of a frame and for the program
// to be back in its wait, short against the time between keys.
constexpr auto kQuiet = 30ms;
constexpr auto kDeadline = 5s;

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "menu_paint: %s\n", why.c_str());
  std::exit(2);
}

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// ---------------------------------------------------------------- what the terminal shows

struct CellLook {
  std::uint32_t chars[2] = {0, 0};
  std::uint32_t foreground = 0;  // 24-bit, after the emulator's palette
  std::uint32_t background = 0;
  std::uint8_t attributes = 0;  // bold, blink, reverse, underline
  friend bool operator==(const CellLook&, const CellLook&) = default;
};
using Picture = std::vector<CellLook>;

std::uint32_t Rgb(VTermScreen* screen, VTermColor colour) {
  vterm_screen_convert_color_to_rgb(screen, &colour);
  return (std::uint32_t{colour.rgb.red} << 16) | (std::uint32_t{colour.rgb.green} << 8) |
         colour.rgb.blue;
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

class Emulator {
 public:
  explicit Emulator(int* answer_fd) : vt_(vterm_new(kRows, kColumns)) {
    vterm_set_utf8(vt_, 1);
    // Answers to queries (cursor position, device attributes) go back to the program.
    vterm_output_set_callback(
        vt_,
        [](const char* s, std::size_t n, void* fd) {
          if (fd) WriteAll(*static_cast<int*>(fd), std::string_view(s, n));
        },
        answer_fd);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
  }
  ~Emulator() { vterm_free(vt_); }
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  void Feed(const char* bytes, std::size_t length) { vterm_input_write(vt_, bytes, length); }

  CellLook At(int row, int column) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
    CellLook look;
    look.chars[0] = cell.chars[0];
    look.chars[1] = cell.chars[0] ? cell.chars[1] : 0;
    look.foreground = Rgb(screen_, cell.fg);
    look.background = Rgb(screen_, cell.bg);
    look.attributes =
        static_cast<std::uint8_t>(cell.attrs.bold | (cell.attrs.blink << 1) |
                                  (cell.attrs.reverse << 2) | ((cell.attrs.underline != 0) << 3));
    return look;
  }

  Picture Snapshot() const {
    Picture picture;
    for (int row = 0; row < kRows; ++row) {
      for (int column = 0; column < kColumns; ++column) picture.push_back(At(row, column));
    }
    return picture;
  }

  // Stops at the first cell that differs: cheap while a frame is still arriving.
  bool Shows(const Picture& picture) const {
    for (int row = kRows - 1; row >= 0; --row) {
      for (int column = kColumns - 1; column >= 0; --column) {
        if (!(At(row, column) == picture[static_cast<std::size_t>(row * kColumns + column)])) {
          return false;
        }
      }
    }
    return true;
  }

 private:
  VTerm* vt_;
  VTermScreen* screen_ = nullptr;
};

// The picture as text, for a message: non-ASCII characters as '#'.
std::string TextOf(const Picture& picture) {
  std::string text;
  for (std::size_t cell = 0; cell < picture.size(); ++cell) {
    char32_t c = picture[cell].chars[0];
    text += c == 0 ? ' ' : c < 0x80 ? static_cast<char>(c) : '#';
    if (cell % kColumns == kColumns - 1) text += '\n';
  }
  return text;
}

// ---------------------------------------------------------------- a program in a pty

struct Program {
  std::string label;
  std::vector<std::string> argv;
  std::string directory;
};

// TERM and COLORTERM of the terminal every program runs in.
std::string g_term = "xterm-256color";
std::string g_colour_term;

class Session {
 public:
  explicit Session(const Program& program) : emulator_(&master_) {
    // Everything the child needs is made before the fork.
    std::vector<std::string> env = {"PATH=/usr/local/bin:/usr/bin:/bin", "TERM=" + g_term,
                                    "LANG=C.UTF-8", "HOME=/root"};
    if (!g_colour_term.empty()) env.push_back("COLORTERM=" + g_colour_term);
    std::vector<char*> argv;
    for (const auto& a : program.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    winsize size{};
    size.ws_row = kRows;
    size.ws_col = kColumns;
    spawned_ = Clock::now();
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) Die("forkpty failed");
    if (pid_ == 0) {
      if (::chdir(program.directory.c_str()) != 0) ::_exit(126);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  }

  ~Session() {
    if (!reaped_) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    ::close(master_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Clock::time_point spawned() const { return spawned_; }
  std::size_t bytes() const { return bytes_; }
  const Emulator& emulator() const { return emulator_; }

  void Type(std::string_view keys) { WriteAll(master_, keys); }

  // Reads until the terminal shows the picture; the time the byte completing it was read.
  std::optional<Clock::time_point> ReadUntilShown(const Picture& picture) {
    auto give_up = Clock::now() + kDeadline;
    while (Clock::now() < give_up) {
      if (!Read(give_up - Clock::now())) break;
      if (emulator_.Shows(picture)) return Clock::now();
    }
    return std::nullopt;
  }

  // Reads until nothing arrives for `quiet` after something has, or the program has ended.
  void ReadUntilQuiet(Clock::duration quiet) {
    auto give_up = Clock::now() + kDeadline;
    while (bytes_ == 0 && !ended_ && Clock::now() < give_up) Read(give_up - Clock::now());
    while (Clock::now() < give_up && Read(quiet)) {
    }
  }

  // Ends the program (a program that ends by itself, such as cat, is only waited for) and gives
  // the most memory it ever held resident, in KiB, as the kernel counted it (ru_maxrss): the
  // same measure for a program that ends at once and one that waits at a menu.
  long EndAndPeakKiB(bool end_it) {
    if (end_it) ::kill(pid_, SIGKILL);
    int status = 0;
    rusage usage{};
    while (::wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    return usage.ru_maxrss;
  }

  // VmHWM from /proc, in KiB: the most memory the program has held resident so far.
  long PeakResidentKiB() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
  }

 private:
  // Waits up to `wait` for output and takes all there is; false when none came in that time, or
  // the program has gone.
  bool Read(Clock::duration wait) {
    auto until = Clock::now() + wait;
    while (!ended_) {
      auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
      pollfd ready{master_, POLLIN, 0};
      int events = ::poll(&ready, 1, static_cast<int>(std::max<long>(ms, 0)));
      if (events < 0 && errno == EINTR) continue;
      if (events <= 0) return false;
      if (Drain()) return true;
      // Woken with nothing to read: wait on for the rest of the time.
      if (Clock::now() >= until) return false;
    }
    return false;
  }

  bool Drain() {
    bool got = false;
    char buffer[16384];
    for (;;) {
      ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n > 0) {
        bytes_ += static_cast<std::size_t>(n);
        emulator_.Feed(buffer, static_cast<std::size_t>(n));
        got = true;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || (n < 0 && errno == EIO)) ended_ = true;  // the child has closed the pty
      return got;
    }
  }

  int master_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  bool reaped_ = false;
  std::size_t bytes_ = 0;
  Clock::time_point spawned_;
  Emulator emulator_;
};

// ---------------------------------------------------------------- statistics

struct Summary {
  double median = 0, p25 = 0, p75 = 0, min = 0, max = 0;
};

double Quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  double at = q * static_cast<double>(values.size() - 1);
  auto low = static_cast<std::size_t>(at);
  std::size_t high = std::min(low + 1, values.size() - 1);
  return values[low] + (values[high] - values[low]) * (at - static_cast<double>(low));
}

Summary Summarise(const std::vector<double>& values) {
  if (values.empty()) return {};
  return {Quantile(values, 0.5), Quantile(values, 0.25), Quantile(values, 0.75),
          *std::min_element(values.begin(), values.end()),
          *std::max_element(values.begin(), values.end())};
}

std::vector<double> Ratios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) ratios.push_back(a[i] / b[i]);
  return ratios;
}

void PrintTime(const char* what, const std::vector<double>& ms) {
  Summary s = Summarise(ms);
  std::printf("  %-40s %7.2f ms   IQR %6.2f-%6.2f   range %6.2f-%6.2f\n", what, s.median, s.p25,
              s.p75, s.min, s.max);
}

// Ratio of the medians, with the quartiles of the ratios of each round's pair as its noise; and
// the target, where there is one.
void PrintRatio(const char* what, const std::vector<double>& a, const std::vector<double>& b,
                std::optional<double> limit = std::nullopt) {
  double ratio = Summarise(a).median / Summarise(b).median;
  Summary paired = Summarise(Ratios(a, b));
  std::printf("  %-40s %7.2fx   (per round: IQR %.2f-%.2f)", what, ratio, paired.p25, paired.p75);
  if (limit) std::printf("   target <= %.1fx: %s", *limit, ratio <= *limit ? "met" : "MISSED");
  std::printf("\n");
}

// ---------------------------------------------------------------- the measurements

std::size_t FileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) Die("cannot read " + path);
  return static_cast<std::size_t>(st.st_size);
}

// Runs the program until it has drawn all it will; the picture it settled on.
Picture Settle(const Program& program, std::string_view keys = {}) {
  Session session(program);
  session.ReadUntilQuiet(kSettled);
  if (!keys.empty()) {
    session.Type(keys);
    session.ReadUntilQuiet(kSettled);
  }
  return session.emulator().Snapshot();
}

// What a session had drawn when it was given up on.
std::string Got(const Session& session) {
  return std::to_string(session.bytes()) + " bytes, showing\n" +
         TextOf(session.emulator().Snapshot());
}

struct Variant {
  std::string label;
  std::string zolmar;
};

struct Args {
  std::string zolmar;
  std::string work;
  std::string ansi;  // the pre-rendered screens; work/ansi when empty
  bool bytes_only = false;
  std::vector<std::string> profiles;  // terminal types whose bytes per screen are compared
  int runs = 21;
  std::vector<Variant> also;  // other builds of zolmar, timed in the same rounds
};

Args Parse(int argc, char** argv) {
  Args args;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Die(std::string(arg) + " needs a value");
      return argv[++i];
    };
    if (arg == "--zolmar") {
      args.zolmar = value();
    } else if (arg == "--work") {
      args.work = value();
    } else if (arg == "--runs") {
      args.runs = std::atoi(value().c_str());
    } else if (arg == "--term") {
      g_term = value();
    } else if (arg == "--colorterm") {
      g_colour_term = value();
    } else if (arg == "--ansi") {
      args.ansi = value();
    } else if (arg == "--bytes-only") {
      args.bytes_only = true;
    } else if (arg == "--profiles") {
      std::string list = value();
      for (std::size_t at = 0; at <= list.size();) {
        std::size_t comma = std::min(list.find(',', at), list.size());
        args.profiles.push_back(list.substr(at, comma - at));
        at = comma + 1;
      }
    } else if (arg == "--also") {
      std::string both = value();
      std::size_t equals = both.find('=');
      if (equals == std::string::npos) Die("--also takes LABEL=BIN");
      args.also.push_back({both.substr(0, equals), both.substr(equals + 1)});
    } else {
      Die("unknown argument " + std::string(arg));
    }
  }
  if (args.zolmar.empty() || args.work.empty() || args.runs < 1) {
    Die("usage: menu_paint --zolmar BIN --work DIR [--runs N] [--also LABEL=BIN]...");
  }
  // The programs run in the installation, so a relative path would not find them.
  auto make_absolute = [](std::string& path) {
    char* absolute = ::realpath(path.c_str(), nullptr);
    if (!absolute) Die("no " + path);
    path = absolute;
    std::free(absolute);
  };
  make_absolute(args.zolmar);
  make_absolute(args.work);
  if (args.ansi.empty()) args.ansi = args.work + "/ansi";
  make_absolute(args.ansi);
  for (Variant& variant : args.also) make_absolute(variant.zolmar);
  return args;
}

const std::vector<std::string> kScreens = {"TTYPE", "single", "batch", "rate", "recovr"};

void PrintBytes(const std::string& what, std::size_t ours, std::size_t theirs, double limit) {
  double ratio = static_cast<double>(ours) / static_cast<double>(theirs);
  std::printf("  %-40s %7zu %7zu %6.2fx  target <= %.1fx: %s\n", what.c_str(), ours, theirs, ratio,
              limit, ratio <= limit ? "met" : "MISSED");
}

// Each screen painted from the start, by an installation whose first menu it is, against its
// pre-rendered file; with checks that both show the same picture.
void BytesPerScreen(const Args& args, double limit) {
  for (const auto& name : kScreens) {
    std::string ansi = args.ansi + "/" + name + ".ans";
    Program first{"zolmar", {args.zolmar}, args.work + "/first/" + name};
    Program cat{"cat", {"/bin/cat", ansi}, args.work + "/install"};
    Session session(first);
    session.ReadUntilQuiet(kSettled);
    if (session.emulator().Snapshot() != Settle(cat)) {
      Die("zolmar shows " + name + " other than its pre-rendered file " + ansi);
    }
    PrintBytes("start to " + name + " as first menu", session.bytes(), FileSize(ansi), limit);
  }
}

// The bytes of each screen painted from the start under each terminal type, against the same
// screen under TERM=xterm in the same run (the xterm family's sixteen colours). The pictures
// differ where a type shows bright colours as bold, so they are not compared.
void BytesPerProfile(const Args& args) {
  std::string colour_term = g_colour_term;
  g_colour_term.clear();
  std::printf("bytes per screen for each terminal type, against TERM=xterm in the same run:\n");
  std::printf("  %-10s", "TERM");
  for (const auto& name : kScreens) std::printf(" %15s", name.c_str());
  std::printf("\n");
  std::vector<std::size_t> baseline;
  for (const std::string& term : std::vector<std::string>{"xterm"}) {
    g_term = term;
    for (const auto& name : kScreens) {
      Session session(Program{"zolmar", {args.zolmar}, args.work + "/first/" + name});
      session.ReadUntilQuiet(kSettled);
      baseline.push_back(session.bytes());
    }
  }
  for (const std::string& term : args.profiles) {
    g_term = term;
    std::printf("  %-10s", term.c_str());
    for (std::size_t i = 0; i < kScreens.size(); ++i) {
      Session session(Program{"zolmar", {args.zolmar}, args.work + "/first/" + kScreens[i]});
      session.ReadUntilQuiet(kSettled);
      std::printf(" %6zu (%5.2fx)", session.bytes(),
                  static_cast<double>(session.bytes()) / static_cast<double>(baseline[i]));
    }
    std::printf("\n");
  }
  g_colour_term = colour_term;
}

}  // namespace

int main(int argc, char** argv) {
  Args args = Parse(argc, argv);
  const std::string install = args.work + "/install";
  const std::string ansi = args.ansi + "/";
  if (!args.profiles.empty()) {
    BytesPerProfile(args);
    return 0;
  }
  if (args.bytes_only) {
    std::printf("bytes that reach the terminal (TERM=%s%s%s), against the pre-rendered screen:\n",
                g_term.c_str(), g_colour_term.empty() ? "" : " COLORTERM=", g_colour_term.c_str());
    std::printf("  %-40s %7s %7s %7s\n", "", "zolmar", "ANSI", "ratio");
    BytesPerScreen(args, 1.0);
    return 0;
  }

  const Program cat{"cat", {"/bin/cat", ansi + "TTYPE.ans"}, install};
  const Program cat_batch{"cat", {"/bin/cat", ansi + "batch.ans"}, install};
  const Program zolmar{"zolmar", {args.zolmar}, install};
  const Program dialog{
      "dialog",
      {"/usr/bin/dialog", "--menu", "What kind of transfer?", "14", "50", "5", "S", "Single file",
       "B", "Batch", "F", "Recovery", "1", "1200 bps", "2", "2400 bps"},
      install};

  // Calibration: the pictures each program settles on. zolmar must show exactly what the
  // pre-rendered screens show, or the comparison would be between different pictures.
  const Picture cat_first = Settle(cat);
  const Picture cat_next = Settle(cat_batch);
  const Picture zolmar_first = Settle(zolmar);
  const Picture zolmar_next = Settle(zolmar, "B");
  const Picture dialog_first = Settle(dialog);
  if (zolmar_first != cat_first || zolmar_next != cat_next) {
    auto show = [](const char* what, const Picture& picture) {
      std::fprintf(stderr, "%s:\n%s", what, TextOf(picture).c_str());
    };
    show("zolmar, first menu", zolmar_first);
    show("cat, first menu", cat_first);
    show("zolmar, after B", zolmar_next);
    show("cat, batch", cat_next);
    Die("zolmar's menus differ from the pre-rendered screens");
  }
  Emulator blank(nullptr);
  if (dialog_first == blank.Snapshot()) Die("dialog drew nothing");
  std::vector<Program> variants;
  for (const Variant& variant : args.also) {
    variants.push_back({variant.label, {variant.zolmar}, install});
    if (Settle(variants.back()) != cat_first) Die(variant.label + " shows another first menu");
  }

  std::vector<double> cat_ms, zolmar_ms, dialog_ms, next_ms;
  std::vector<double> zolmar_peak, zolmar_peak_next, dialog_peak, cat_rss, zolmar_rss;
  std::vector<std::vector<double>> variant_ms(variants.size()), variant_peak(variants.size());
  std::size_t first_bytes = 0, next_bytes = 0;
  const int contenders = 3 + static_cast<int>(variants.size());
  for (int round = 0; round < args.runs; ++round) {
    // Each takes every place in the order in turn.
    for (int turn = 0; turn < contenders; ++turn) {
      int contender = (round + turn) % contenders;
      switch (contender) {
        case 0: {
          Session session(cat);
          auto shown = session.ReadUntilShown(cat_first);
          if (!shown) Die("cat did not show the screen: " + Got(session));
          cat_ms.push_back(Milliseconds(*shown - session.spawned()));
          cat_rss.push_back(static_cast<double>(session.EndAndPeakKiB(false)));
          break;
        }
        case 1: {
          Session session(zolmar);
          auto shown = session.ReadUntilShown(zolmar_first);
          if (!shown) Die("zolmar did not show its first menu: " + Got(session));
          zolmar_ms.push_back(Milliseconds(*shown - session.spawned()));
          session.ReadUntilQuiet(kQuiet);
          first_bytes = session.bytes();
          zolmar_peak.push_back(static_cast<double>(session.PeakResidentKiB()));
          auto pressed = Clock::now();
          session.Type("B");
          auto next = session.ReadUntilShown(zolmar_next);
          if (!next) Die("zolmar did not show the batch menu: " + Got(session));
          next_ms.push_back(Milliseconds(*next - pressed));
          session.ReadUntilQuiet(kQuiet);
          next_bytes = session.bytes() - first_bytes;
          zolmar_peak_next.push_back(static_cast<double>(session.PeakResidentKiB()));
          zolmar_rss.push_back(static_cast<double>(session.EndAndPeakKiB(true)));
          break;
        }
        case 2: {
          Session session(dialog);
          auto shown = session.ReadUntilShown(dialog_first);
          if (!shown) Die("dialog did not show its menu: " + Got(session));
          dialog_ms.push_back(Milliseconds(*shown - session.spawned()));
          session.ReadUntilQuiet(kQuiet);
          dialog_peak.push_back(static_cast<double>(session.PeakResidentKiB()));
          break;
        }
        default: {
          auto v = static_cast<std::size_t>(contender - 3);
          Session session(variants[v]);
          auto shown = session.ReadUntilShown(cat_first);
          if (!shown) Die(variants[v].label + " did not show its first menu: " + Got(session));
          variant_ms[v].push_back(Milliseconds(*shown - session.spawned()));
          session.ReadUntilQuiet(kQuiet);
          variant_peak[v].push_back(static_cast<double>(session.PeakResidentKiB()));
        }
      }
    }
  }

  std::printf("first menu fully painted, from spawn (median of %d runs):\n", args.runs);
  PrintTime("cat of the pre-rendered screen", cat_ms);
  PrintTime("zolmar", zolmar_ms);
  PrintTime("dialog --menu, five items", dialog_ms);
  PrintRatio("zolmar / cat", zolmar_ms, cat_ms, 1.0);
  PrintRatio("zolmar / dialog", zolmar_ms, dialog_ms);
  for (std::size_t v = 0; v < variants.size(); ++v) {
    PrintTime(("zolmar, " + variants[v].label).c_str(), variant_ms[v]);
    PrintRatio(("zolmar, " + variants[v].label + " / cat").c_str(), variant_ms[v], cat_ms);
  }

  std::printf("\nkey \"B\" to the batch menu fully painted:\n");
  PrintTime("zolmar", next_ms);
  PrintRatio("next menu / zolmar's first paint", next_ms, zolmar_ms, 1.5);

  std::printf("\nbytes that reach the terminal, against the pre-rendered screen:\n");
  std::printf("  %-40s %7s %7s %7s\n", "", "zolmar", "ANSI", "ratio");
  PrintBytes("start to TTYPE (first menu)", first_bytes, FileSize(ansi + "TTYPE.ans"), 1.2);
  PrintBytes("TTYPE, key B, to batch", next_bytes, FileSize(ansi + "batch.ans"), 1.2);
  BytesPerScreen(args, 1.2);

  std::printf("\npeak resident memory (VmHWM) waiting at a menu:\n");
  Summary z = Summarise(zolmar_peak), zn = Summarise(zolmar_peak_next), d = Summarise(dialog_peak);
  std::printf("  %-40s %7.0f KiB (range %.0f-%.0f)\n", "zolmar at its first menu", z.median, z.min,
              z.max);
  std::printf("  %-40s %7.0f KiB (range %.0f-%.0f)\n", "zolmar at the batch menu", zn.median,
              zn.min, zn.max);
  std::printf("  %-40s %7.0f KiB (range %.0f-%.0f)\n", "dialog --menu", d.median, d.min, d.max);
  for (std::size_t v = 0; v < variants.size(); ++v) {
    Summary p = Summarise(variant_peak[v]);
    std::printf("  %-40s %7.0f KiB (range %.0f-%.0f)\n",
                ("zolmar, " + variants[v].label + ", first").c_str(), p.median, p.min, p.max);
  }
  std::printf("  %-40s %7.2fx\n", "zolmar / dialog, first menu", z.median / d.median);
  // cat ends at once, so its peak is read as the kernel reports it at the end (ru_maxrss), and
  // zolmar's the same way, after the batch menu.
  Summary cr = Summarise(cat_rss), zr = Summarise(zolmar_rss);
  std::printf("  %-40s %7.0f KiB (range %.0f-%.0f)\n", "cat, whole run (ru_maxrss)", cr.median,
              cr.min, cr.max);
  std::printf("  %-40s %7.0f KiB (range %.0f-%.0f)\n", "zolmar, whole run (ru_maxrss)", zr.median,
              zr.min, zr.max);
  std::printf("  %-40s %7.2fx  target <= 1.0x: %s\n", "zolmar / cat, peak memory",
              zr.median / cr.median, zr.median <= cr.median ? "met" : "MISSED");
  std::printf("  %-40s %7.2f MiB   target < 4 MiB: %s\n", "zolmar, the most in any run",
              zn.max / 1024.0, zn.max < 4096 ? "met" : "MISSED");
  return 0;
}
