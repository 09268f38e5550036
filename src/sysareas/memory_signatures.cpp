/*
 * Builds the memory signature table at compile time from the rows, checking that each pattern ends
 * within the reach, and looks up names by entry number from 1.
 */
#include "sysareas/memory_signatures.h"

namespace zub {

namespace {

consteval bool WithinReach() {
  for (const MemorySignatureRow& entry : kMemorySignatureRows) {
    if (entry.offset + kMemoryPatternLength > kMemorySignatureReach) return false;
  }
  return true;
}
static_assert(WithinReach());

consteval MemorySignatureTable Split() {
  MemorySignatureTable table{kMemorySignatureEntries, {}, {}, {}};
  for (std::int16_t i = 0; i < kMemorySignatureEntries; ++i) {
    const MemorySignatureRow& entry = kMemorySignatureRows[i];
    table.offsets[i] = entry.offset;
    for (std::uint8_t c = 0; entry.name[c] != '\0'; ++c) table.names[i][c] = entry.name[c];
    table.patterns[i][0] = entry.pattern[0];
    // Bytes from the second on move up two places, so byte 1 goes to place 3 and places 1 and 2
    // stay zero; a reader of the table must skip this gap.
    for (std::uint8_t k = 1; k < kMemoryPatternLength; ++k) {
      table.patterns[i][k + 2] = entry.pattern[k];
    }
  }
  return table;
}

}  // namespace

constinit const MemorySignatureTable kMemorySignatureTable = Split();

PString MemorySignatureName(std::int16_t i) {
  return PString(kMemorySignatureTable.names[i - 1]);
}

}  // namespace zub
