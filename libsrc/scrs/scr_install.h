// scrs/scr_install.h: the one call of the agent into the cursor library: the
// start-up install over the agent's operation table. Everything else the
// agent hands up goes through the hooks the library registers (OA_LibraryHooks).
#pragma once

#include "driver/optable.h"

// Installs the library over a binding whose table is the agent's own: the
// first call keeps the binding as the lower binding (and the table it names
// as the lower table) and registers the library's hooks with the agent;
// every call points the binding at the library table.
void SCR_Init(OA_Agent* binding);
