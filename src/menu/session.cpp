/*
 * Session's methods pass their work to shared console helpers, and RunCommandLine checks a line's
 * length and then lends the terminal to the runner.
 */
#include "menu/session.h"

#include "console/prompted_line.h"

namespace zolmar {

void RunCommandLine(Screen& screen, CommandRunner& runner, std::string_view line,
                    std::source_location where) {
  if (line.size() > kMaxCommandLength) Fail(kIllegalFunctionCall, where);
  // Flushing first puts any pending output on the terminal before the command takes it over.
  screen.Flush();
  screen.HandOverForCommand();
  // Every exit from Run, normal or thrown, passes through AfterCommand.
  try {
    runner.Run(line, where);
  } catch (...) {
    screen.AfterCommand();  // everything is taken back before the failure is reported
    throw;
  }
  screen.AfterCommand();
}

void Session::RunCommand(std::string_view line, std::source_location where) {
  RunCommandLine(screen, runner, line, where);
}

Text Session::Prompt(std::string_view prompt) { return ReadPromptedLine(screen, keyboard, prompt); }

void Session::ThreeBeeps() {
  for (int i = 0; i < 3; ++i) screen.Beep();
}

}  // namespace zolmar
