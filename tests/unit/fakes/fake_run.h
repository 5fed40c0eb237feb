// A whole run of zolmar on the fakes: the screen, the command runner and the file system write
// into one event log, and the failure report goes into output. A test fills the file system
// (param.dat, the screens) and plays keys.
#pragma once

#include <string>
#include <string_view>

#include "fakes/fakes.h"
#include "menu/program.h"

namespace zolmar::testing {

class FakeRun {
 public:
  FakeRun();
  FakeRun(const FakeRun&) = delete;
  FakeRun& operator=(const FakeRun&) = delete;

  // Keys: each character a key of its own; "\x1b" is Esc.
  int Play(std::string_view keys, bool redirected = false);
  // The run with the test's own keyboard.
  int Play(Keyboard& keyboard);

  EventLog log;
  RecordingScreen screen;
  RecordingRunner runner;
  MemoryFileSystem fs;
  StandardStreams streams;
  std::string output;
};

}  // namespace zolmar::testing
