// One start of ZUB from checked options: the machine is built from them,
// the program runs on it to its end, and the outputs the options ask for
// are written.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "launcher/options.h"

namespace zub::launcher {

// Exit codes of the launcher besides the program's own 0.
inline constexpr int kExitIoFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitKeysUsedUp = 3;

// What becomes of the machine once the run is over: taken apart, for a
// caller that goes on, or left to the exit of a process that ends right
// after. A machine holds the listings of every directory its run walked,
// and freeing them one by one takes a noticeable part of a big run; by then
// its files are committed and its threads ended, so nothing else is lost.
enum class Ending { kTakeApart, kLeaveToExit };

// The memory image the options name (--memory), a raw image of the first
// MiB that a shorter file fills from the start, or the clean simulated
// memory with the program's tables in its own block; a message naming the
// problem, or empty.
std::string MemoryOf(const Options& options, std::vector<std::uint8_t>& memory);

// Runs ZUB and returns the exit code. A refusal (exit code 2, nothing run)
// and the report of a fatal I/O stop go to err, each as "zub: ..." lines.
// When the program ran in the terminal and ended by itself, the lines of
// its last screen that are not blank go to out once the terminal is given
// back, as the last screen stays on a DOS console.
// SIGINT, SIGTERM or SIGHUP ends the program at its next look at the
// keyboard; the outputs are written, the terminal is given back, and then
// the signal ends the process.
int Launch(const Options& options, std::ostream& out, std::ostream& err,
           Ending ending = Ending::kTakeApart);

}  // namespace zub::launcher
