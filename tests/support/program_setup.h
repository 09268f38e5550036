// The program state as start-up leaves it, for running one procedure of
// the program on a machine without the start-up screens: both line blocks
// allocated, the progress bars built, the drives of the machine present,
// the first of them current with its root as StartPath.
#pragma once

#include "kit/state.h"

namespace zub::test {

void PrepareProgramState(ProgramState& s);

}  // namespace zub::test
