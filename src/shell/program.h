// The program proper: start-up, the main loop and the exit sequence. It
// returns only through the platform's ends.
#pragma once

#include "platform/platform.h"
#include "kit/state.h"

namespace zub {

void RunProgram(const Platform& platform);
// The same on a state the caller keeps (to look at it after the end).
void RunProgram(ProgramState& s);

// One scan run (SCAN 'N', ASK & CLEAN 'X', CLEAN 'Y').
void RunScan(ProgramState& s, char scan_mode);

}  // namespace zub
