// The parameter block of a DOS boot sector (bytes 11 to 35): where its
// fields lie and what they add up to. Shared by the boot-area repairs,
// which check a block before they write one, and byway's repair, which
// reads the file allocation table the block describes.
#pragma once

#include <cstdint>

namespace zub {
namespace bpb {

inline constexpr std::uint16_t kBytesPerSector = 11;
inline constexpr std::uint16_t kSectorsPerCluster = 13;
inline constexpr std::uint16_t kReservedSectors = 14;
inline constexpr std::uint16_t kFatCount = 16;
inline constexpr std::uint16_t kRootEntries = 17;
inline constexpr std::uint16_t kTotalSectors = 19;
inline constexpr std::uint16_t kMedia = 21;
inline constexpr std::uint16_t kSectorsPerFat = 22;
inline constexpr std::uint16_t kSectorsPerTrack = 24;
inline constexpr std::uint16_t kHeads = 26;
inline constexpr std::uint16_t kHiddenSectors = 28;
inline constexpr std::uint16_t kTotalSectors32 = 32;
inline constexpr std::uint16_t kEnd = 36;

}  // namespace bpb

// The volume's sectors: the 16-bit count, or the 32-bit one where that is 0.
std::uint32_t TotalSectors(const std::uint8_t* boot);
// The sectors before the first data cluster: reserved, FATs, root directory.
std::uint32_t SystemSectors(const std::uint8_t* boot);
// The data clusters the block gives; 0 when it gives none.
std::uint32_t ClusterCount(const std::uint8_t* boot);

}  // namespace zub
