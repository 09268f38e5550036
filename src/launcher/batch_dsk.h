// ImageDisk, TeleDisk and CopyQM images through libdsk's dsktrans: each is
// turned into a raw image in a temporary folder to be scanned (and
// cleaned), and a cleaned raw image back into its own format (the
// temporary folders are host::TemporaryFolder's).
#pragma once

#include <string>

namespace zub::launcher {

// Copies the disk in from (of dsktrans type from_type) to to (of to_type),
// run without a shell, its output discarded. Empty, or what went wrong.
std::string Dsktrans(const std::string& from_type, const std::string& from,
                     const std::string& to_type, const std::string& to);

}  // namespace zub::launcher
