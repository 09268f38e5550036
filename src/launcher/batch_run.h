// The batch mode: every PATH (and every image and archive below a folder
// PATH) scanned or cleaned on a machine of its own, up to --jobs at once,
// the report written in PATH order whatever order the machines finish in.
#pragma once

#include <istream>
#include <ostream>

#include "launcher/batch_options.h"

namespace zub::launcher {

// Exit codes of the batch mode besides 0, 1 and 2.
inline constexpr int kExitFound = 4;
inline constexpr int kExitNotAllRemoved = 5;

// Runs the batch; the report goes to out unless --report names a file, a
// refusal (exit code 2) and the progress line (on a terminal) to err. in
// is read for "--from -".
int RunBatch(const BatchOptions& options, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace zub::launcher
