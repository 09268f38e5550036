// The disinfection engine: turns one infected program file back into its
// clean form, in place.
#pragma once

#include <cstdint>

#include "platform/pstring.h"
#include "kit/state.h"

namespace zub {

// name: as passed to FileOpenRead (with its NUL); entry: the find's entry
// number; kind: 1 = COM, 2 = EXE; position: where the signature was found.
// The caller holds no handle of the file. Sets CleanedFlag: 1 when the
// removal counts as done (and the file was changed, so that a new scan of
// it from entry 1 cannot repeat the same find without end).
void CleanFile(ProgramState& s, const PString& name, std::int16_t entry, std::int16_t kind,
               std::int32_t position);

}  // namespace zub
