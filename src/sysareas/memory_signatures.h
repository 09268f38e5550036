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

// The table as it is written, one row per entry with its whole pattern.
// Only constant expressions read it: the program keeps the split form
// below, and the search builds the offsets and first bytes into its code,
// so no row is ever stored as it stands.
struct MemorySignatureRow {
  const char* name;
  std::uint16_t offset;
  std::uint8_t pattern[kMemoryPatternLength];
};

inline constexpr MemorySignatureRow kMemorySignatureRows[] = {
    {"bosh    ", 0x05EA, {0x8C, 0xD8, 0x2E, 0xA3, 0x5F}},
    {"keypress", 0x0133, {0xE8, 0x6C, 0x00, 0xE8, 0x2D}},
    {"tesqual", 0x013B, {0xE8, 0x6D, 0x00, 0xE8, 0x28}},
    {"bfd", 0x0100, {0xEB, 0x39, 0xF8, 0x00, 0x63}},
    {"bfd", 0x0100, {0xEB, 0x49, 0x90, 0x4D, 0x53}},
    {"newbug", 0x0117, {0x33, 0xFF, 0x8E, 0xDF, 0xC4}},
    {"khobar", 0x0002, {0x80, 0xFC, 0x4B, 0x74, 0x0D}},
    {"eddie", 0x0025, {0x1E, 0x8C, 0xC3, 0x83, 0xC3}},
    {"march6", 0x0000, {0xE9, 0xAC, 0x00, 0xF5, 0x00}},
    {"gumnam", 0x0100, {0xE8, 0x6D, 0x00, 0xE9, 0x5D}},
    {"diehard2", 0x0000, {0xE8, 0x00, 0x00, 0x5B, 0x8D}},
    {"onehalf ", 0x00D3, {0x8C, 0x0E, 0x86, 0x00, 0xA1}},
    {"dramolek", 0x0100, {0x06, 0x1E, 0x50, 0x53, 0x51}},
    {"feist", 0x000A, {0xE8, 0x00, 0x00, 0x5E, 0x81}},
    {"novmbr30", 0x000F, {0xFA, 0x8C, 0xC8, 0x8E, 0xD8}},
    {"barrotes", 0x0004, {0x5E, 0x2E, 0x80, 0x7C, 0x3B}},
    {"ussr    ", 0x0000, {0xFA, 0x31, 0xFF, 0x8E, 0xDF}},
    {"natas   ", 0x0000, {0x0E, 0x1F, 0xE8, 0x94, 0x00}},
    {"monkey  ", 0x0000, {0xFA, 0x2B, 0xDB, 0x8E, 0xDB}},
    {"ak-47", 0x0000, {0x0E, 0xE8, 0xAB, 0x00, 0x50}},
    {"whisper", 0x0000, {0xE8, 0x00, 0x00, 0x5E, 0x83}},
    {"junkie", 0x000F, {0x8C, 0xC8, 0x3D, 0x00, 0x00}},
    {"anticmos", 0x000B, {0xC4, 0x06, 0x4C, 0x00, 0xA3}},
    {"wytron", 0x000E, {0xFA, 0x31, 0xFF, 0x8E, 0xD7}},
    {"welcomeb", 0x0001, {0xC6, 0x06, 0x1D, 0x7C, 0x00}},
    {"flame", 0x000D, {0xBC, 0x00, 0x7C, 0x50, 0x50}},
    {"unskip", 0x0000, {0x06, 0x2E, 0x8F, 0x06, 0xE4}},
    {"inferno", 0x0000, {0xE8, 0xB9, 0x00, 0xEB, 0x0B}},
    {"byway", 0x000E, {0xE9, 0x31, 0x03, 0x54, 0x68}},
    {"exebug", 0x000E, {0x33, 0xC0, 0x8E, 0xD8, 0x8B}},
    {"tpvo", 0x0000, {0x0E, 0x1F, 0xE8, 0x00, 0x00}},
    {"spirit", 0x0006, {0x8E, 0xDF, 0xBE, 0x14, 0x04}},
};
static_assert(sizeof kMemorySignatureRows / sizeof kMemorySignatureRows[0] ==
              kMemorySignatureEntries);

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
// Pattern byte k, 1 <= k <= kMemoryPatternLength.
inline std::uint8_t MemorySignatureByte(std::int16_t i, std::uint8_t k) {
  return kMemorySignatureTable.patterns[i - 1][k == 1 ? 0 : k + 1];
}

}  // namespace zub
