// The disinfection engine: turns one infected program file back into its
// clean form, in place.
#pragma once

#include <cstdint>

#include "kit/file_kind.h"
#include "kit/state.h"
#include "platform/pstring.h"

namespace zub {

// name: as passed to FileOpenRead (with its NUL); entry: the find's entry
// number; position: where the signature was found. The caller holds no
// handle of the file. Sets CleanedFlag on every path: 1 when the removal
// cleaned the file (or deleted it), 0 when the file was left as it is (an
// entry number without a removal, an open error, a file too short for its
// procedure, a refusal, entry 8, a byway entry not captured, no backup, a
// removal that found every byte already as it would write it) and for
// byway's disarmed program, so a new scan from entry 1 never meets the
// same unchanged find again. Each such case shows its message, but for
// entry 8 and an uncaptured byway entry, where the file holds nothing to
// change. Tells the run journal what became of the find, and answers the
// same: kRemoved or kDeleted exactly when CleanedFlag is 1. After the open
// every operation is verified; a failure stops the program.
CleanOutcome CleanFile(ProgramState& s, const PString& name, std::int16_t entry, FileKind kind,
                       std::int32_t position);

}  // namespace zub
