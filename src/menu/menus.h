// The menus: a screen image drawn beforehand and a list of keys, each leading to the next menu
// or to a transfer choice. A run goes one way, from the TransferTypeMenu to one choice.
#pragma once

#include "menu/session.h"

namespace zolmar {

// Clears the screen, reads param.dat, shows TTYPE.BSV on the cleared screen and runs the menus
// until a finish has ended the run.
void StartRun(Session& session);

}  // namespace zolmar
