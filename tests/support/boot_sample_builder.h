// Synthetic boot-area samples: for every entry of the boot signature table,
// a floppy boot sector or master boot record holding the entry's five bytes
// where its rule looks for them (with the jumps at offset 0 the rule
// follows), and the disks the boot-area tests run on. Nothing here is virus
// code: only the bytes the scan compares and the saved sectors the cleaning
// reads are placed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/image_builder.h"
#include "support/sample_builder.h"

namespace zub::test {

inline constexpr int kBootEntries = 21;
inline constexpr std::size_t kSector = 512;

// The entry's name as the table holds it.
std::string BootEntryName(int entry);
// The entry's five pattern bytes.
Bytes BootPattern(int entry);
// Where the entry compares in a sector as PlaceBootPattern leaves it.
std::size_t BootPatternOffset(int entry, bool master_boot_record);
// Puts the pattern (and the jumps its rule follows) into sector.
void PlaceBootPattern(Bytes& sector, int entry, bool master_boot_record);

// Sector n (0-based) of a host image file.
Bytes ImageSector(const std::string& path, std::uint32_t n);
void PutImageSector(const std::string& path, std::uint32_t n, const Bytes& sector);
// Sector s of cylinder 0, head 0 (1-based, as the BIOS numbers it).
inline std::uint32_t TrackSector(std::uint8_t s) { return s - 1u; }

// A 1.44 MB floppy without a volume label (a rebuilt boot sector says "NO
// NAME") and a 4 MB hard disk (one FAT16 partition from sector
// 63) made once and copied afresh for every case.
class BootDisks {
 public:
  // Fresh copies in dir.
  void MakeIn(const std::string& dir);
  std::string floppy;
  std::string hard_disk;
};

}  // namespace zub::test
