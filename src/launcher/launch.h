// One start of ZUB from checked options: the machine is built from them,
// the program runs on it to its end, and the outputs the options ask for
// are written.
#pragma once

#include <ostream>

#include "launcher/options.h"

namespace zub::launcher {

// Exit codes of the launcher besides the program's own 0.
inline constexpr int kExitIoFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitKeysUsedUp = 3;

// Runs ZUB and returns the exit code. A refusal (exit code 2, nothing run)
// and the report of a fatal I/O stop go to err, each as "zub: ..." lines.
int Launch(const Options& options, std::ostream& err);

}  // namespace zub::launcher
