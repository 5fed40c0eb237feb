/*
 * Three ways to end a run: QuietFinish clears through cls, BeepFinish beeps first, and
 * CopyModeFinish beeps and then clears directly.
 */
#include "menu/finishes.h"

namespace zolmar {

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
  // Clears without starting a command.
  session.screen.Clear();
  session.screen.ResetColours();
  session.screen.Flush();
}

}  // namespace zolmar
