/*
 * Runs the transfer menu on the shared fakes: every write to standard output is appended to
 * output, and Play uses either a typed key script or the test's own keyboard.
 */
#include "fakes/fake_run.h"

namespace zolmar::testing {

FakeRun::FakeRun() : screen(&log), runner(&log), fs(&log) {
  streams.write_output = [this](std::string_view bytes) { output += bytes; };
}

int FakeRun::Play(std::string_view keys, bool redirected) {
  ScriptedKeyboard keyboard({}, redirected);
  keyboard.Type(keys);
  return Play(keyboard);
}

int FakeRun::Play(Keyboard& keyboard) {
  return RunTransferMenu(screen, keyboard, fs, runner, streams);
}

}  // namespace zolmar::testing
