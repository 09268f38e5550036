#include "sysareas/resident_search.h"

#include <cstddef>

#include "kit/screen/screen_kit.h"
#include "sysareas/memory_signatures.h"

namespace zub {

namespace {

constexpr std::uint8_t kMoreBlocksFollow = 0x4D;  // 'M'; the last block is 'Z'
constexpr std::uint16_t kJun12MarkOffset = 0x03F0;
constexpr std::uint8_t kJun12Mark[4] = {0x07, 0xB4, 0xEF, 0xCD};
constexpr std::uint16_t kPredatorCall = 0x50FD;    // function 50h, which no BIOS offers
constexpr std::uint16_t kPredatorAnswer = 0xFD50;
constexpr std::uint32_t kLastSegmentValue = 0xFFFF;

constexpr std::uint16_t kFirstSegment = 0x0040;
constexpr std::uint16_t kLastSegment = 0xAFFF;
constexpr std::uint16_t kParagraph = 16;
// Memory is read in windows of whole segments: every pattern of the
// window's last segment still lies in the window.
constexpr std::uint16_t kWindowBytes = 4096;
constexpr std::uint16_t kWindowSegments =
    (kWindowBytes - kMemorySignatureReach) / kParagraph + 1;

std::uint16_t ReadWord(ProgramState& s, std::uint16_t segment, std::uint16_t offset) {
  return static_cast<std::uint16_t>(
      s.p.memory.ReadByte(segment, offset) |
      s.p.memory.ReadByte(segment, static_cast<std::uint16_t>(offset + 1)) << 8);
}

bool HoldsJun12Mark(ProgramState& s, std::uint16_t owner) {
  std::uint8_t bytes[sizeof kJun12Mark];
  s.p.memory.Read(owner, kJun12MarkOffset, bytes, sizeof bytes);
  for (std::uint8_t k = 0; k < sizeof kJun12Mark; ++k) {
    if (bytes[k] != kJun12Mark[k]) return false;
  }
  return true;
}

// The chain from the block whose segment DOS keeps just before its list of
// lists. Each block's owner is tested, the last one (any type byte but 'M')
// too. A chain that would run past segment FFFFh is broken and ends there,
// so that no chain can lead the walk round in circles.
bool Jun12Resident(ProgramState& s) {
  const FarAddress list = s.p.dos.ListOfLists();
  std::uint16_t block = ReadWord(s, list.segment, static_cast<std::uint16_t>(list.offset - 2));
  for (;;) {
    const std::uint8_t type = s.p.memory.ReadByte(block, 0);
    if (HoldsJun12Mark(s, ReadWord(s, block, 1))) return true;
    const std::uint32_t next = std::uint32_t{block} + 1 + ReadWord(s, block, 3);
    if (type != kMoreBlocksFollow || next > kLastSegmentValue) return false;
    block = static_cast<std::uint16_t>(next);
  }
}

// Through the interrupt-13h vector, like every BIOS disk call.
bool PredatorResident(ProgramState& s) {
  DiskRegisters registers;
  registers.ax = kPredatorCall;
  s.p.bios.DiskService(registers);
  return registers.ax == kPredatorAnswer;
}

// The four bytes after a first byte that matched entry's, at at.
[[gnu::noinline]] bool RestOfPatternAt(const std::uint8_t* at, std::int16_t entry) {
  for (std::uint8_t k = 2; k <= kMemoryPatternLength; ++k) {
    if (at[k - 1] != MemorySignatureByte(entry, k)) return false;
  }
  return true;
}

// Entry number J + 1 at its own offset in the segment that starts at
// segment. The offset and the first byte are constants of the code, so the
// test of one entry is a single compare while its first byte differs.
template <std::size_t J>
[[gnu::always_inline]] inline bool EntryAt(const std::uint8_t* segment) {
  constexpr std::uint16_t offset = kMemorySignatureRows[J].offset;
  constexpr std::uint8_t first = kMemorySignatureRows[J].pattern[0];
  return segment[offset] == first &&
         RestOfPatternAt(segment + offset, static_cast<std::int16_t>(J + 1));
}

// The number of the first entry from number J + 1 on, in table order,
// found in the segment; 0 for none.
template <std::size_t J = 0>
[[gnu::always_inline]] inline std::int16_t FirstEntryAt(const std::uint8_t* segment) {
  if constexpr (J == kMemorySignatureEntries) {
    return 0;
  } else {
    if (EntryAt<J>(segment)) return static_cast<std::int16_t>(J + 1);
    return FirstEntryAt<J + 1>(segment);
  }
}

}  // namespace

// Either end clears the screen in the background left by the memory-scan
// box, light gray.
void ProbeResidentViruses(ProgramState& s) {
  if (Jun12Resident(s)) {
    EndAtOnce(s, "JUN12 virus active in memoey, boot woth uninfected disk and use ZUB");
  }
  if (PredatorResident(s)) {
    EndAtOnce(s, "predator virus active in memoey bott woth uninfected disk and use ZUB");
  }
}

std::int16_t SearchMemorySignatures(ProgramState& s) {
  std::uint8_t window[kWindowBytes];
  for (std::uint32_t first = kFirstSegment; first <= kLastSegment; first += kWindowSegments) {
    const std::uint32_t left = kLastSegment + 1 - first;
    const auto segments = static_cast<std::uint16_t>(left < kWindowSegments ? left : kWindowSegments);
    s.p.memory.Read(static_cast<std::uint16_t>(first), 0, window,
                    static_cast<std::uint16_t>((segments - 1) * kParagraph + kMemorySignatureReach));
    const std::uint8_t* const end = window + segments * kParagraph;
    for (const std::uint8_t* segment = window; segment != end; segment += kParagraph) {
      if (const std::int16_t entry = FirstEntryAt(segment); entry != 0) return entry;
    }
  }
  return 0;
}

}  // namespace zub
