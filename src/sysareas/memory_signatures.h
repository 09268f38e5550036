// The built-in list of the viruses the memory scan recognises while they
// are resident: 32 entries, each a name, the offset within a segment where
// its five pattern bytes lie, and the pattern.
#pragma once

#include <cstdint>

#include "platform/pstring.h"

namespace zub {

inline constexpr std::int16_t kMemorySignatureEntries = 32;
inline constexpr std::uint8_t kMemoryPatternLength = 5;
inline constexpr std::uint8_t kMemoryNameSlot = 9;  // the longest name and its NUL
// Every pattern ends within this many bytes of the start of its segment.
inline constexpr std::uint16_t kMemorySignatureReach = 0x05F0;

// Parallel arrays, as the program keeps them in memory. A pattern's first
// byte stands apart from the other four, split from them by two zero bytes,
// so that no pattern stands as five consecutive bytes in the program's own
// memory, which the scan searches.
struct MemorySignatureTable {
  std::int16_t count;
  std::uint16_t offsets[kMemorySignatureEntries];
  char names[kMemorySignatureEntries][kMemoryNameSlot];  // trailing blanks kept
  std::uint8_t patterns[kMemorySignatureEntries][kMemoryPatternLength + 2];
};

extern const MemorySignatureTable kMemorySignatureTable;

// Look-ups by entry number i, 1 <= i <= kMemorySignatureTable.count.
PString MemorySignatureName(std::int16_t i);
inline std::uint16_t MemorySignatureOffset(std::int16_t i) {
  return kMemorySignatureTable.offsets[i - 1];
}
// Pattern byte k, 1 <= k <= kMemoryPatternLength.
inline std::uint8_t MemorySignatureByte(std::int16_t i, std::uint8_t k) {
  return kMemorySignatureTable.patterns[i - 1][k == 1 ? 0 : k + 1];
}

}  // namespace zub
