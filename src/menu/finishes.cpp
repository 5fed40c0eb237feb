#include "menu/finishes.h"

#include <algorithm>
#include <array>

namespace zolmar {
namespace {

bool IsOneOf(const KeyText& key, std::initializer_list<std::string_view> keys) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

void QuietFinish(Session& session) {
  session.RunCommand("cls");
  session.screen.ResetColours();
  session.screen.Flush();
}

void BeepFinish(Session& session) {
  session.ThreeBeeps();
  QuietFinish(session);
}

void CopyModeFinish(Session& session) {
  session.ThreeBeeps();
  session.screen.Clear();
  session.screen.ResetColours();
  session.screen.Flush();
}

void SingleFileExit(Session& session) {
  if (IsOneOf(session.single_file_key, {"B", "A", "b", "a"})) {
    QuietFinish(session);
  } else {
    BeepFinish(session);
  }
}

void BatchExit(Session& session) {
  if (IsOneOf(session.batch_key, {"A", "B", "a", "b"})) {
    QuietFinish(session);
  } else {
    BeepFinish(session);
  }
}

}  // namespace zolmar
