// Real-mode memory for the memory scan: the 32 memory signatures as the
// tests know them, whole 1 MiB images (zeros, or the clean simulated memory
// the launcher gives), and the pieces placed in them: patterns, memory
// control blocks, the word before DOS's list of lists. Nothing here is
// virus code; a pattern is only its five bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/sample_builder.h"

namespace zub::test {

struct MemorySignatureSample {
  std::string name;  // as shown, trailing blanks included
  std::uint16_t offset;
  Bytes pattern;
};
// Entry 1..32.
const MemorySignatureSample& MemorySample(int entry);

// 1 MiB of zeros.
Bytes ZeroMemory();
// The clean simulated memory with the program's tables in its own block.
Bytes CleanMemory();

// data at segment:offset (linear segment x 16 + offset).
void PutAt(Bytes& memory, std::uint16_t segment, std::uint16_t offset, const Bytes& data);
void PutWordAt(Bytes& memory, std::uint16_t segment, std::uint16_t offset, std::uint16_t word);
// Entry's pattern where the scan looks for it in segment.
void PlantSignature(Bytes& memory, int entry, std::uint16_t segment);
// A memory control block: type byte ('M' or 'Z'), owner, size in paragraphs.
void PutControlBlock(Bytes& memory, std::uint16_t segment, std::uint8_t type, std::uint16_t owner,
                     std::uint16_t paragraphs);

// The four bytes the JUN12 probe looks for at the owner's 03F0h.
inline const Bytes kJun12Mark = {0x07, 0xB4, 0xEF, 0xCD};

}  // namespace zub::test
