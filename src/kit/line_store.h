// The two line blocks: 851 lines of a length byte and 76 characters each.
#pragma once

#include <cstdint>

#include "platform/dos.h"
#include "platform/pstring.h"

namespace zub {

// Line n (1..851); a stored line is at most 76 characters.
PString ReadStoredLine(FarBlock& block, std::int16_t n);
void WriteStoredLine(FarBlock& block, std::int16_t n, const PString& line);

}  // namespace zub
