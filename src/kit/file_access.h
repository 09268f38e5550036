// The four handle operations through which the file scan reads a file.
// Each sets FileError: true when DOS reported a failure (carry set).
#pragma once

#include <cstdint>

#include "platform/pstring.h"
#include "kit/state.h"

namespace zub {

// Opens read-only; the name is used up to 65 characters and should end in
// a NUL. On failure the handle must be neither used nor closed.
std::uint16_t FileOpenRead(ProgramState& s, const PString& name);
// Sets the position from the start of the file; beyond the end is allowed.
void FileSeek(ProgramState& s, std::uint16_t handle, std::int32_t position);
// Reads one byte into byte; false when nothing was transferred (at or past
// the end of the file, or a failed read), byte then keeps its content.
bool FileReadByte(ProgramState& s, std::uint16_t handle, std::uint8_t& byte);
void FileClose(ProgramState& s, std::uint16_t handle);

// Seek and read of the byte at position; false when the byte is absent.
bool ReadFileByteAt(ProgramState& s, std::uint16_t handle, std::int32_t position,
                    std::uint8_t& byte);

}  // namespace zub
