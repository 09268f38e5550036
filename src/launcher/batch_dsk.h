// ImageDisk, TeleDisk and CopyQM images through libdsk's dsktrans: each is
// turned into a raw image in a temporary folder to be scanned (and
// cleaned), and a cleaned raw image back into its own format (the
// temporary folders are host::TemporaryFolder's).
#pragma once

#include <chrono>
#include <string>

namespace zub::launcher {

// What may end a conversion before dsktrans does.
struct DsktransBounds {
  std::chrono::milliseconds limit{60000};  // a conversion still running then fails
  int stop_fd = -1;  // a conversion is stopped once it polls readable; -1: none
};

struct Conversion {
  enum class End { kDone, kFailed, kStopped };
  End end = End::kDone;
  std::string problem;  // kFailed: what went wrong
};

// Copies the disk in from (of dsktrans type from_type) to to (of to_type),
// run without a shell, its output discarded, in a process group of its own
// (a Ctrl-C at the terminal is the batch's to act on, not dsktrans's). A
// conversion that outlasts the limit, or is stopped, is killed and reaped;
// what it left in to is the caller's to remove.
Conversion Dsktrans(const std::string& from_type, const std::string& from,
                    const std::string& to_type, const std::string& to,
                    const DsktransBounds& bounds);

}  // namespace zub::launcher
