// The program proper: start-up, the main loop and the exit sequence. It
// returns only through the platform's ends.
#pragma once

#include "platform/platform.h"

namespace zub {

void RunProgram(const Platform& platform);

}  // namespace zub
