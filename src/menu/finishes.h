// The ends of a run: three beeps or none, the screen cleared through the interpreter's "cls" or
// directly, the colours reset. Each returns when the run is over.
#pragma once

#include "menu/session.h"

namespace zolmar {

void QuietFinish(Session& session);
void BeepFinish(Session& session);
void CopyModeFinish(Session& session);

}  // namespace zolmar
