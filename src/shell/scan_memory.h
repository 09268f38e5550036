// The memory scan at start-up: the screen it runs on, the two direct tests
// for resident viruses, the search for the memory signatures, and the
// advice that ends the program on a find.
#pragma once

#include "kit/state.h"

namespace zub {

// Returns only when memory is clean; every find ends the program.
void ScanMemory(ProgramState& s);

}  // namespace zub
