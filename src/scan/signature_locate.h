// Where an entry's pattern must lie in a COM or EXE file, and the detectors
// of the three entries that are not found by a pattern (11, 17 and 26).
// All of them read the open file through the file primitives; a byte at or
// past the end of the file is absent and equals nothing.
#pragma once

#include <cstdint>

#include "kit/file_kind.h"
#include "kit/state.h"
#include "platform/pstring.h"

namespace zub {

std::int32_t LocateCom(ProgramState& s, std::uint16_t handle, std::int16_t entry);
// Also stores the header's initial IP in ExeEntryIp.
std::int32_t LocateExe(ProgramState& s, std::uint16_t handle, std::int16_t entry);

// onehalf: a chain of jumps from the entry point (nine windows, eight
// after a 31h byte in the fifth), a push in its first window, and on the way the record's address, the key and the delta
// (a chain without all three is no find). On a find the deciphered
// OneHalfRecord is filled.
bool DetectEntry11(ProgramState& s, std::uint16_t handle);
// natas: sets NatasCopyPosition (not when a COM file does not start with a
// near jump).
bool DetectEntry17(ProgramState& s, std::uint16_t handle, FileKind file_kind);
// byway, COM files only; name as passed to FileOpenRead.
bool DetectEntry26(ProgramState& s, std::uint16_t handle, const PString& name);

}  // namespace zub
