// The memory scan's two parts below the screen: the direct tests for two
// resident viruses, and the search of conventional memory for the
// MemorySignatureTable.
#pragma once

#include <cstdint>

#include "kit/state.h"

namespace zub {

// The JUN12 mark behind the owner of every memory control block, then the
// predator's answer to the BIOS disk service's function 50h. Either find
// clears the screen, says so and ends the program at once with exit code 0
// (the cursor shape is not restored); returns when neither is found.
void ProbeResidentViruses(ProgramState& s);

// Every segment from 0040h to AFFFh in rising order, and in each the
// entries in table order, each at its own offset: the number of the first
// entry whose five bytes are there, 0 when memory is clean.
std::int16_t SearchMemorySignatures(ProgramState& s);

}  // namespace zub
