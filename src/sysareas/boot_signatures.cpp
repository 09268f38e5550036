/*
 * Holds the five-byte boot patterns and tells the scan, by entry number, which sector to read,
 * which bytes to compare and where they must stand. The table is built at compile time by helpers
 * that spread each pattern over alternate cells. The scan reads the sector first, because the
 * position of many entries depends on jump bytes in it. Entry numbers count from 1 and also pick
 * the row of the repair table, so both tables must keep the same order.
 */
#include "sysareas/boot_signatures.h"

#include "platform/byte_order.h"

namespace zub {
namespace {

// Cells start as zeros and pattern byte k goes to cell 2k + 1: byte 0 to cell 1, byte 4 to cell 9.
// A name may have at most 10 characters, or no zero is left to end it.
consteval BootSignature Entry(const char* name, BootPositionRule rule, std::uint16_t offset,
                              std::uint16_t floppy_offset,
                              const std::uint8_t (&bytes)[kBootPatternLength]) {
  BootSignature entry{{}, rule, offset, floppy_offset, {}, BootSectorRead::kDriveOrMbr};
  for (std::uint8_t c = 0; name[c] != '\0'; ++c) entry.name[c] = name[c];
  for (std::uint8_t k = 0; k < kBootPatternLength; ++k) entry.cells[2 * k + 1] = bytes[k];
  return entry;
}

consteval BootSignature At(const char* name, std::uint16_t offset,
                           const std::uint8_t (&bytes)[kBootPatternLength]) {
  return Entry(name, BootPositionRule::kFixed, offset, 0, bytes);
}

consteval BootSignature By(const char* name, BootPositionRule rule,
                           const std::uint8_t (&bytes)[kBootPatternLength]) {
  return Entry(name, rule, 0, 0, bytes);
}

// For kMbrNotFloppy the scan writes a zero at the entry's position, which must therefore lie
// inside the sector; the two entries marked so have the fixed offsets 16 and 96.
consteval BootSignature Reads(BootSignature entry, BootSectorRead read) {
  entry.read = read;
  return entry;
}

}  // namespace

constinit const BootSignature kBootSignatureTable[kBootSignatureEntries] = {
    By("newbug  ", BootPositionRule::kNearJump, {0x33, 0xFF, 0x8E, 0xDF, 0xC4}),
    Reads(By("bfd     ", BootPositionRule::kShortJump, {0x33, 0xC0, 0xBE, 0x00, 0x7C}),
          BootSectorRead::kDriveSector),
    By("march6th", BootPositionRule::kNearJump, {0x33, 0xC0, 0x8E, 0xD8, 0xFA}),
    By("holmtree", BootPositionRule::kShortJump, {0x31, 0xC0, 0x8E, 0xD8, 0xFA}),
    Reads(At("onehalf ", 16, {0xB1, 0x06, 0xCD, 0x12, 0xD3}), BootSectorRead::kMbrNotFloppy),
    By("novmbr30", BootPositionRule::kSecondShortJump, {0xFA, 0x8C, 0xC8, 0x8E, 0xD8}),
    At("USSR    ", 0, {0xFA, 0x31, 0xFF, 0x8E, 0xDF}),
    Entry("natas   ", BootPositionRule::kByMedia, 0, 279, {0xE8, 0x00, 0x00, 0xBF, 0x40}),
    By("monkey  ", BootPositionRule::kShortJump, {0xFA, 0x2B, 0xDB, 0x8E, 0xDB}),
    Reads(By("H.d.monkey", BootPositionRule::kShortJump, {0xFA, 0x2B, 0xDB, 0x8E, 0xDB}),
          BootSectorRead::kMbrOnly),
    By("AK-47", BootPositionRule::kShortJump, {0x0E, 0xE8, 0xAB, 0x00, 0x50}),
    At("predator", 0, {0xFA, 0xBF, 0x14, 0x7C, 0xB8}),
    Reads(At("junkie", 96, {0x33, 0xFF, 0xBE, 0x00, 0x7C}), BootSectorRead::kMbrNotFloppy),
    At("anticmos", 43, {0xC4, 0x06, 0x4C, 0x00, 0xA3}),
    By("wytron", BootPositionRule::kShortJump, {0xFA, 0x31, 0xFF, 0x8E, 0xD7}),
    At("welcomeb", 49, {0xC6, 0x06, 0x1D, 0x7C, 0x00}),
    At("flame", 157, {0xBC, 0x00, 0x7C, 0x50, 0x50}),
    Reads(By("HD.exebug", BootPositionRule::kShortJump, {0x33, 0xC0, 0x8E, 0xD8, 0x8B}),
          BootSectorRead::kMbrOnly),
    By("exebug", BootPositionRule::kShortJump, {0x33, 0xC0, 0x8E, 0xD8, 0x8B}),
    At("tpvo", 81, {0xCD, 0x13, 0x72, 0x00, 0x06}),
    Entry("spirit", BootPositionRule::kByMedia, 8, 70, {0x8E, 0xDF, 0xBE, 0x14, 0x04}),
};

namespace {

const BootSignature& EntryAt(std::int16_t h) { return kBootSignatureTable[h - 1]; }

}  // namespace

std::int16_t BootSignatureCount() { return kBootSignatureEntries; }

PString BootSignatureName(std::int16_t h) { return PString(EntryAt(h).name); }

BootSectorRead BootSignatureRead(std::int16_t h) { return EntryAt(h).read; }

std::uint8_t BootSignatureLength(std::int16_t) { return kBootPatternLength; }

std::uint8_t BootSignatureByte(std::int16_t h, std::uint8_t k) {
  return EntryAt(h).cells[2 * k + 1];
}

// The opcode in byte 0 is not checked, so a sector without a jump still gives a position.
std::uint32_t BootSignaturePosition(std::int16_t h, const std::uint8_t* sector,
                                    std::uint8_t media_byte) {
  const BootSignature& entry = EntryAt(h);
  const std::uint32_t d = sector[1];
  switch (entry.rule) {
    case BootPositionRule::kShortJump:
      return d + 2;
    case BootPositionRule::kNearJump:
      // Needs more than 16 bits: w = FFFFh gives 65538, past the sector, where a 16-bit sum would
      // wrap to 2.
      return std::uint32_t{Word(sector + 1)} + 3;
    case BootPositionRule::kSecondShortJump:
      // With d = 16 the second jump stands at 18 and its displacement at 19; if that is 5, the
      // target is 25.
      return d + 4 + sector[d + 3];
    case BootPositionRule::kByMedia:
      return media_byte == kMediaHardDisk ? entry.offset : entry.floppy_offset;
    case BootPositionRule::kFixed:
      break;
  }
  return entry.offset;
}

}  // namespace zub
