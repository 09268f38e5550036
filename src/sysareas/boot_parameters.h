// What the boot-area repairs check before they write: the parameter block of
// a DOS boot sector (bytes 11 to 35) against the volume it must describe,
// the standard diskette formats, and the partition table of a master boot
// record.
#pragma once

#include <cstdint>

#include "kit/state.h"

namespace zub {

// One of the diskette formats DOS writes, 160 KB to 2.88 MB: its parameter
// block as bytes 11 to 29 of its boot sector hold it, and the data
// clusters that block gives.
struct FloppyFormat {
  std::uint8_t parameters[19];
  std::uint16_t clusters;
};

// The standard format of a drive as DOS sees it (its clusters), or null
// when the drive is no diskette of a standard format (a hard-disk
// partition) or DOS cannot tell.
const FloppyFormat* DriveFloppyFormat(ProgramState& s, std::uint8_t drive);
// True when bytes 11 to 29 of boot describe a volume of the format.
bool DescribesFormat(const std::uint8_t* boot, const FloppyFormat& format);
// The format's standard parameters into bytes 11 to 29 of boot.
void PutFormatParameters(std::uint8_t* boot, const FloppyFormat& format);

// True when saved can stand for the volume's boot sector volume_boot: it
// ends in 55h AAh and its parameter block (bytes 11 to 35) is the volume's.
bool IsBootSectorOf(const std::uint8_t* saved, const std::uint8_t* volume_boot);

// True when the partition table of mbr (bytes 446 to 509) is one a disk
// of disk_sectors sectors can have: at least one entry, every entry of a
// known type, flagged 00h or 80h, its extent past the first sector and
// within the disk (0FFFFFFFFh when the disk's size is not known: within
// 32-bit sector numbers).
bool PlausiblePartitionTable(const std::uint8_t* mbr, std::uint32_t disk_sectors);
// When boot is the boot sector of a FAT volume where a first partition
// conventionally starts (sector 63, 32 or 17, as its hidden-sector count
// says), the partition table of mbr becomes one active entry describing
// that volume, and the answer is true; otherwise nothing changes.
bool DescribeVolumeInTable(std::uint8_t* mbr, const std::uint8_t* boot);

}  // namespace zub
