// The per-file scan: one file of the directory walk against the whole
// FileSignatureTable, with its result lines, tones and, in the cleaning
// modes, the hand-over to the disinfection engine.
#pragma once

#include <cstdint>

#include "platform/pstring.h"
#include "kit/state.h"

namespace zub {

// name: the bare DOS name of a file in the current directory; size: from
// its directory entry.
void ScanFile(ProgramState& s, const NameString& name, std::uint32_t size);

// The current directory of the current drive in full form, ending in a
// backslash: the directory text of the status row and of result lines.
PathString DirectoryText(ProgramState& s);

}  // namespace zub
