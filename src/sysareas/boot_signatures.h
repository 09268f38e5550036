// The built-in list of the boot viruses the boot-area scan recognises,
// entries 1 to 21, and where in the 512-byte sector each one's five bytes
// are compared.
#pragma once

#include <cstdint>

#include "platform/pstring.h"

namespace zub {

inline constexpr std::uint8_t kMediaHardDisk = 0xF8;
inline constexpr std::int16_t kBootSignatureEntries = 21;
inline constexpr std::uint8_t kBootPatternLength = 5;

// Where the five bytes are compared.
enum class BootPositionRule : std::uint8_t {
  kFixed,             // at a fixed offset
  kShortJump,         // d + 2: the target of EBh d at offset 0
  kNearJump,          // w + 3: the target of E9h w at offset 0
  kSecondShortJump,   // d + 4 + e: a second short jump at the first one's target
  kByMedia,           // one offset in a master boot record, another on a floppy
};

// Which sector an entry is compared in.
enum class BootSectorRead : std::uint8_t {
  kDriveOrMbr,    // the drive's boot sector; on a hard disk the master boot record
  kMbrOnly,       // the master boot record of the first hard disk, whatever the drive
  kDriveSector,   // the drive's boot sector, on a hard disk too
  kMbrNotFloppy,  // as kDriveOrMbr, but never found on a floppy: there the byte
                  // the comparison starts at is cleared first
};

// The pattern bytes stand at the second, fourth, sixth, eighth and tenth
// places of a row and the other places hold zero, so that no pattern stands
// as consecutive bytes in the program's own memory or on its disk image.
struct BootSignature {
  char name[11];  // NUL-terminated
  BootPositionRule rule;
  std::uint16_t offset;        // kFixed; kByMedia: in a master boot record
  std::uint16_t floppy_offset; // kByMedia: in a floppy boot sector
  std::uint8_t cells[2 * kBootPatternLength];
  BootSectorRead read;
};

extern const BootSignature kBootSignatureTable[kBootSignatureEntries];

std::int16_t BootSignatureCount();
// Look-ups by entry number h, 1 <= h <= BootSignatureCount().
PString BootSignatureName(std::int16_t h);
BootSectorRead BootSignatureRead(std::int16_t h);
std::uint8_t BootSignatureLength(std::int16_t h);
// Pattern byte k, 0 <= k < BootSignatureLength(h).
std::uint8_t BootSignatureByte(std::int16_t h, std::uint8_t k);

// The SignaturePosition of entry h in sector (the sector the entry is
// compared in) with MediaByte media_byte. It may lie so far on that the five
// bytes reach past offset 511; the comparison then fails.
std::uint32_t BootSignaturePosition(std::int16_t h, const std::uint8_t* sector,
                                    std::uint8_t media_byte);

}  // namespace zub
