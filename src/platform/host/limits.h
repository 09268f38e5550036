// The host's capacities in one place: the sizes DOS and the PC fix (names,
// paths, sectors, FAT volumes, memory) and the bounds the host sets on what
// it takes from outside.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/bios.h"

namespace zub::host {

// DOS names and paths.
inline constexpr std::size_t kNameChars = 8;       // the name part of an 8.3 name
inline constexpr std::size_t kExtensionChars = 3;  // its extension
// The FCB and directory-entry form of a name: both parts blank-padded, no dot.
inline constexpr std::size_t kFcbNameBytes = kNameChars + kExtensionChars;
// DOS allows 64 characters of directory path after "X:\".
inline constexpr std::size_t kMaxDirectoryPath = 64;
inline constexpr int kDriveLetters = 26;  // A: to Z:
// The SELECT DRIVE bar has room for this many cells in 80 columns; a drive
// past them could never be chosen.
inline constexpr std::size_t kMaxMappedDrives = 23;

// Disks and FAT volumes (the sector's size, kSectorBytes, is the BIOS's).
inline constexpr std::uint16_t kDirectoryEntryBytes = 32;
inline constexpr std::uint32_t kMaxFat12Clusters = 4084;
inline constexpr std::uint32_t kMaxFat16Clusters = 65524;
inline constexpr std::uint32_t kSmallestFloppySectors = 320;  // 160 KB
inline constexpr std::uint32_t kLargestFloppySectors = 5760;  // 2.88 MB
inline constexpr std::uint16_t kMaxSectorsPerTrack = 63;
// Image drives: the most sectors of a file read at once (64 KB), and the
// most sectors of tables and directories kept in memory (8 MB).
inline constexpr std::uint16_t kReadRunSectors = 128;
inline constexpr std::size_t kMaxKeptSectors = 16384;

// Real-mode memory: the memory image is exactly this large.
inline constexpr std::uint32_t kRealMemoryBytes = 1024 * 1024;

// Files: the block in which the host reads a file, both for the DOS
// services' cache and for what the read-ahead prepares.
inline constexpr std::uint32_t kReadBlockBytes = 4096;

// A key script longer than this is no script a person wrote.
inline constexpr std::uint32_t kMaxKeyScriptBytes = 1024 * 1024;

// What one software archive may unpack to: bytes in all and members.
inline constexpr std::uint64_t kMaxArchiveBytes = 4ull * 1024 * 1024 * 1024;
inline constexpr std::uint32_t kMaxArchiveMembers = 1000000;

}  // namespace zub::host
