// The built-in list of the boot viruses the boot-area scan recognises,
// entries 1 to 21, and where in the 512-byte sector each one's five bytes
// are compared.
#pragma once

#include <cstdint>

#include "platform/pstring.h"

namespace zub {

inline constexpr std::uint8_t kMediaHardDisk = 0xF8;

std::int16_t BootSignatureCount();
// Look-ups by entry number h, 1 <= h <= BootSignatureCount().
PString BootSignatureName(std::int16_t h);
std::uint8_t BootSignatureLength(std::int16_t h);
// Pattern byte k, 0 <= k < BootSignatureLength(h).
std::uint8_t BootSignatureByte(std::int16_t h, std::uint8_t k);

// The SignaturePosition of entry h in sector (the sector the entry is
// compared in) with media byte media. It may lie so far on that the five
// bytes reach past offset 511; the comparison then fails.
std::uint32_t BootSignaturePosition(std::int16_t h, const std::uint8_t* sector,
                                    std::uint8_t media);

}  // namespace zub
