/*
 * Recognises, checks and rebuilds the disk parameters held in boot sectors and partition tables.
 * For diskettes, the cluster figures DOS reports select one of eight standard formats, whose
 * parameter block can then be compared with a boot sector or written into it. For hard disks, a
 * partition table is tested for plausibility, or a new one is made from the parameters in a
 * volume's boot sector. Apart from the query to DOS, the functions work on sector buffers of the
 * caller; reading and writing the disk is left to others.
 */
#include "sysareas/boot_parameters.h"

#include "kit/volume_parameters.h"
#include "platform/byte_order.h"

namespace zub {
namespace {


constexpr std::uint16_t kPartitionTable = 446;
constexpr std::uint16_t kEntryBytes = 16;
constexpr std::uint16_t kTableEnd = 510;
constexpr std::uint16_t kFat12Clusters = 4085;  // a FAT with fewer is FAT12

// The cluster count is what remains after the reserved sector, both FATs and the root directory,
// of which 16 entries fill a sector. For 2880 sectors: 2880 - 1 - 18 - 14 = 2847 clusters of one
// sector; for 1440: 1426 / 2 = 713.
constexpr FloppyFormat Format(std::uint16_t sectors, std::uint8_t per_cluster,
                              std::uint16_t root_entries, std::uint8_t media,
                              std::uint8_t per_fat, std::uint8_t per_track, std::uint8_t heads) {
  // 512-byte sectors, one reserved sector, two FATs, no hidden sectors.
  FloppyFormat f{};
  // parameters[i] is byte 11 + i of the boot sector.
  auto byte = [&f](std::uint16_t offset) -> std::uint8_t& {
    return f.parameters[offset - bpb::kBytesPerSector];
  };
  auto word = [&byte](std::uint16_t offset, std::uint16_t value) {
    PutWord(&byte(offset), value);
  };
  word(bpb::kBytesPerSector, kSectorBytes);
  byte(bpb::kSectorsPerCluster) = per_cluster;
  word(bpb::kReservedSectors, 1);
  byte(bpb::kFatCount) = 2;
  word(bpb::kRootEntries, root_entries);
  word(bpb::kTotalSectors, sectors);
  byte(bpb::kMedia) = media;
  word(bpb::kSectorsPerFat, per_fat);
  word(bpb::kSectorsPerTrack, per_track);
  word(bpb::kHeads, heads);
  f.clusters = static_cast<std::uint16_t>((sectors - 1 - 2 * per_fat - root_entries / 16) /
                                          per_cluster);
  return f;
}

// No two rows share both cluster size and cluster count, which is all DriveFloppyFormat compares.
// A new row must keep it so, or the earlier one wins.
constexpr FloppyFormat kFloppyFormats[] = {
    Format(320, 1, 64, 0xFE, 1, 8, 1),    Format(360, 1, 64, 0xFC, 2, 9, 1),
    Format(640, 2, 112, 0xFF, 1, 8, 2),   Format(720, 2, 112, 0xFD, 2, 9, 2),
    Format(1440, 2, 112, 0xF9, 3, 9, 2),  Format(2400, 1, 224, 0xF9, 7, 15, 2),
    Format(2880, 1, 224, 0xF0, 9, 18, 2), Format(5760, 2, 240, 0xF0, 9, 36, 2),
};

// Where DOS, partitioning a disk, starts its first partition: track 1 of
// 63, 32 or 17 sectors.
constexpr std::uint8_t kConventionalStarts[] = {63, 32, 17};

// The partition types the partitioning tools of DOS's time and of today
// name, as a set of 256 bits.
struct TypeSet {
  std::uint8_t bits[32] = {};
};

constexpr TypeSet KnownTypeSet() {
  constexpr std::uint8_t kTypes[] = {
      0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0E, 0x0F,
      0x10, 0x11, 0x12, 0x14, 0x16, 0x17, 0x18, 0x1B, 0x1C, 0x1E, 0x24, 0x27, 0x39, 0x3C,
      0x40, 0x41, 0x42, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x5C,
      0x61, 0x63, 0x64, 0x65, 0x70, 0x75, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87,
      0x88, 0x8E, 0x93, 0x94, 0x9F, 0xA0, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAB, 0xAF, 0xB7,
      0xB8, 0xBB, 0xBC, 0xBE, 0xBF, 0xC1, 0xC4, 0xC6, 0xC7, 0xDA, 0xDB, 0xDE, 0xDF, 0xE1,
      0xE3, 0xE4, 0xEA, 0xEB, 0xEE, 0xEF, 0xF0, 0xF1, 0xF2, 0xF4, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};
  TypeSet set;
  for (std::uint8_t type : kTypes) {
    // The upper five bits of the type choose the byte and the lower three the bit: 0x83 is bit 3
    // of byte 16. IsKnownType looks it up the same way.
    set.bits[type >> 3] = static_cast<std::uint8_t>(set.bits[type >> 3] | (1 << (type & 7)));
  }
  return set;
}

constexpr TypeSet kKnownTypes = KnownTypeSet();

bool IsKnownType(std::uint8_t type) {
  return (kKnownTypes.bits[type >> 3] & (1 << (type & 7))) != 0;
}

bool IsConventionalStart(std::uint32_t sector) {
  for (std::uint8_t start : kConventionalStarts) {
    if (start == sector) return true;
  }
  return false;
}

std::uint8_t SectorsPerCluster(const FloppyFormat& f) {
  return f.parameters[bpb::kSectorsPerCluster - bpb::kBytesPerSector];
}

// A parameter block DOS can mount: 512-byte sectors, reserved sectors,
// one or two FATs, a root directory, clusters, a geometry.
bool MountableParameters(const std::uint8_t* boot) {
  const std::uint16_t per_track = Word(boot + bpb::kSectorsPerTrack);
  return Word(boot + bpb::kBytesPerSector) == kSectorBytes &&
         Word(boot + bpb::kReservedSectors) != 0 && boot[bpb::kFatCount] >= 1 &&
         boot[bpb::kFatCount] <= 2 && Word(boot + bpb::kRootEntries) != 0 &&
         Word(boot + bpb::kSectorsPerFat) != 0 && ClusterCount(boot) != 0 && per_track >= 1 &&
         per_track <= 63 && Word(boot + bpb::kHeads) >= 1 && Word(boot + bpb::kHeads) <= 255;
}

// A sector address of cylinder, head and sector as a partition entry holds
// it; beyond cylinder 1023 the last address CHS reaches.
[[gnu::noinline]] void PutChs(std::uint8_t* at, std::uint32_t lba, std::uint16_t heads,
                              std::uint16_t per_track) {
  // Divides by heads and per_track, so neither may be zero; DescribeVolumeInTable makes sure of
  // that through MountableParameters. With 16 heads and 63 sectors, sector 63 becomes cylinder 0,
  // head 1, sector 1, as sectors count from 1.
  std::uint32_t cylinder = lba / (std::uint32_t{heads} * per_track);
  std::uint32_t head = lba / per_track % heads;
  std::uint32_t sector = lba % per_track + 1;
  if (cylinder > 1023) {
    cylinder = 1023;
    head = heads - 1u;
    sector = per_track;
  }
  at[0] = static_cast<std::uint8_t>(head);
  // The cylinder has ten bits: the low eight go to the third byte, the top two to bits 6 and 7
  // beside the sector, which needs at most six bits. Cylinder 300 gives 0x40 here and 0x2C there.
  at[1] = static_cast<std::uint8_t>(sector | ((cylinder >> 2) & 0xC0));
  at[2] = static_cast<std::uint8_t>(cylinder);
}

// The cluster count decides first, so a small FAT12 volume gets 0x01 whatever its sector count.
// Beyond that the limit is 65,536 sectors, or 32 MB: 65,535 still gives 0x04.
std::uint8_t FatPartitionType(const std::uint8_t* boot) {
  if (ClusterCount(boot) < kFat12Clusters) return 0x01;
  return TotalSectors(boot) < 0x10000 ? 0x04 : 0x06;
}

}  // namespace

// The drive counts from 0 for A:, while the DOS call counts from 1 and takes 0 as the current
// drive. Returns null when the call fails, the sectors are not 512 bytes or no format matches;
// otherwise a pointer into the fixed table, which the caller does not own.
const FloppyFormat* DriveFloppyFormat(ProgramState& s, std::uint8_t drive) {
  DiskSpace space;
  if (s.p.dos.GetDiskFreeSpace(static_cast<std::uint8_t>(drive + 1), space).carry ||
      space.bytes_per_sector != kSectorBytes) {
    return nullptr;
  }
  for (const FloppyFormat& f : kFloppyFormats) {
    if (space.sectors_per_cluster == SectorsPerCluster(f) &&
        space.total_clusters == f.clusters) {
      return &f;
    }
  }
  return nullptr;
}

// Media byte and geometry are not compared with the format, so a sector that differs only there
// still passes.
bool DescribesFormat(const std::uint8_t* boot, const FloppyFormat& format) {
  return MountableParameters(boot) &&
         boot[bpb::kSectorsPerCluster] == SectorsPerCluster(format) &&
         ClusterCount(boot) == format.clusters;
}

// Replaces only the parameter block from byte 11 on; the jump before it and the code after it stay
// as they are.
void PutFormatParameters(std::uint8_t* boot, const FloppyFormat& format) {
  for (std::uint16_t i = 0; i < sizeof format.parameters; ++i) {
    boot[bpb::kBytesPerSector + i] = format.parameters[i];
  }
}

// Only the saved sector needs the 55h AAh signature. The parameter blocks must agree byte for
// byte, while the code around them may differ.
bool IsBootSectorOf(const std::uint8_t* saved, const std::uint8_t* volume_boot) {
  if (saved[510] != 0x55 || saved[511] != 0xAA) return false;
  for (std::uint16_t i = bpb::kBytesPerSector; i < bpb::kEnd; ++i) {
    if (saved[i] != volume_boot[i]) return false;
  }
  return true;
}

bool PlausiblePartitionTable(const std::uint8_t* mbr, std::uint32_t disk_sectors) {
  bool any = false;
  for (std::uint16_t at = kPartitionTable; at < kTableEnd; at += kEntryBytes) {
    const std::uint8_t* entry = mbr + at;
    // The status byte is tested even in an unused entry, before type 0 skips the rest.
    if (entry[0] != 0 && entry[0] != 0x80) return false;
    if (entry[4] == 0) continue;
    const std::uint32_t start = DoubleWord(entry + 8);
    const std::uint32_t length = DoubleWord(entry + 12);
    const std::uint32_t end = start + length;
    // A sum that wraps past 32 bits shows as end below start: 0xFFFFFFF0 + 0x20 gives 0x10. The
    // end is exclusive, so a partition reaching exactly the last sector of the disk passes.
    if (!IsKnownType(entry[4]) || start == 0 || length == 0 || end < start ||
        end > disk_sectors) {
      return false;
    }
    any = true;
  }
  // A table with four unused entries is not plausible.
  return any;
}

bool DescribeVolumeInTable(std::uint8_t* mbr, const std::uint8_t* boot) {
  const std::uint32_t start = DoubleWord(boot + bpb::kHiddenSectors);
  // Every test comes before the first write, so on false the caller's mbr is unchanged.
  if (boot[510] != 0x55 || boot[511] != 0xAA || !MountableParameters(boot) ||
      !IsConventionalStart(start)) {
    return false;
  }
  const std::uint16_t heads = Word(boot + bpb::kHeads);
  const std::uint16_t per_track = Word(boot + bpb::kSectorsPerTrack);
  const std::uint32_t length = TotalSectors(boot);
  // Clears all four entries but not the code before byte 446; the volume becomes the only
  // partition.
  for (std::uint16_t i = kPartitionTable; i < kTableEnd; ++i) mbr[i] = 0;
  std::uint8_t* entry = mbr + kPartitionTable;
  entry[0] = 0x80;
  PutChs(entry + 1, start, heads, per_track);
  entry[4] = FatPartitionType(boot);
  // The entry holds the last sector, not the one after it: start 63 and length 1000 give 1062,
  // which with 16 heads and 63 sectors is cylinder 1, head 0, sector 55.
  PutChs(entry + 5, start + length - 1, heads, per_track);
  PutDoubleWord(entry + 8, start);
  PutDoubleWord(entry + 12, length);
  mbr[510] = 0x55;
  mbr[511] = 0xAA;
  return true;
}

}  // namespace zub
