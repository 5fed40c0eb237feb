#include "menu/program.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "menu/menus.h"
#include "system/failure.h"
#include "system/write_all.h"

namespace zolmar {
namespace {

constexpr auto kKeyPromptPause = std::chrono::milliseconds(300);

class EndSequence {
 public:
  EndSequence(Screen& screen, Keyboard& keyboard, const StandardStreams& streams)
      : screen_(screen), keyboard_(keyboard), streams_(streams) {}

  // Report texts go to standard output: through the console when that is the terminal, so they
  // start where the cursor stands and scroll as console output does.
  void Write(std::string_view bytes) {
    if (streams_.output_is_terminal) {
      screen_.WriteTeletype(bytes);
      screen_.Flush();
    } else if (streams_.write_output) {
      screen_.Flush();
      streams_.write_output(bytes);
    }
  }

  // After a failure or a break, a user at the terminal sees the report until a key is pressed.
  void AfterFailure() {
    if (streams_.input_is_terminal && streams_.output_is_terminal) {
      Write("\r\n");
      Write(kKeyPrompt);
      if (streams_.pause) streams_.pause();
      keyboard_.DiscardTypeAhead();
      if (WaitForKey(screen_, keyboard_).ended()) {
        // The terminal hung up (with SIGHUP ignored) while the report waited: nobody is left to
        // press a key, and the run still ends with the failure's exit code.
        screen_.Flush();
        return;
      }
      Write("\r\n");
    }
    screen_.Flush();
  }

 private:
  Screen& screen_;
  Keyboard& keyboard_;
  const StandardStreams& streams_;
};

}  // namespace

StandardStreams StandardStreams::Detect() {
  StandardStreams streams;
  streams.input_is_terminal = ::isatty(STDIN_FILENO) == 1;
  streams.output_is_terminal = ::isatty(STDOUT_FILENO) == 1;
  // Nowhere left to report to when standard output refuses.
  streams.write_output = [](std::string_view bytes) { WriteAll(STDOUT_FILENO, bytes); };
  streams.pause = [] { std::this_thread::sleep_for(kKeyPromptPause); };
  return streams;
}

int RunTransferMenu(Screen& screen, Keyboard& keyboard, FileSystem& file_system,
                    CommandRunner& runner, const StandardStreams& streams) {
  EndSequence end(screen, keyboard, streams);
  Session session{screen, keyboard, file_system, runner, {}};
  try {
    // Redirected input that runs out at a menu ends the run here too, with nothing more done.
    StartRun(session);
    screen.Flush();
    return 0;
  } catch (const Failure& failure) {
    end.Write(FailureReport(failure.number(), failure.site()));
    end.AfterFailure();
    return failure.number();
  } catch (const Break&) {
    end.Write(kBreakText);
    end.AfterFailure();
    return kBreakExitCode;
  }
}

}  // namespace zolmar
