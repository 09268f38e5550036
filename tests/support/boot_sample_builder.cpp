/*
 * Writes the five bytes of a boot signature entry into a sector, together with the jumps that lead
 * to them, and supplies the disk images such sectors go on. The table gives each entry a placement
 * rule; BootPatternOffset turns the rule into an offset, and PlaceBootPattern uses that same
 * offset, so a test and the sector it checks agree. Image files are read and written by sector
 * number. Entries are numbered from 1.
 */
#include "support/boot_sample_builder.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

namespace zub::test {
namespace {

struct BootEntry {
  const char* name;
  std::uint8_t pattern[5];
  // Where the five bytes go: a fixed offset, or by one of the jump rules.
  enum Rule { kFixed, kShortJump, kNearJump, kSecondShortJump } rule;
  // Both offsets count only under kFixed; the jump rules leave them 0. A kFixed entry with 0
  // really does sit at the start of the sector.
  std::size_t mbr_offset;     // kFixed in a master boot record
  std::size_t floppy_offset;  // kFixed in a floppy boot sector
};

// The entries as the scanner must know them, written out here on their own.
const BootEntry kEntries[kBootEntries] = {
    {"newbug  ", {0x33, 0xFF, 0x8E, 0xDF, 0xC4}, BootEntry::kNearJump, 0, 0},
    {"bfd     ", {0x33, 0xC0, 0xBE, 0x00, 0x7C}, BootEntry::kShortJump, 0, 0},
    {"march6th", {0x33, 0xC0, 0x8E, 0xD8, 0xFA}, BootEntry::kNearJump, 0, 0},
    {"holmtree", {0x31, 0xC0, 0x8E, 0xD8, 0xFA}, BootEntry::kShortJump, 0, 0},
    {"onehalf ", {0xB1, 0x06, 0xCD, 0x12, 0xD3}, BootEntry::kFixed, 16, 16},
    {"novmbr30", {0xFA, 0x8C, 0xC8, 0x8E, 0xD8}, BootEntry::kSecondShortJump, 0, 0},
    {"USSR    ", {0xFA, 0x31, 0xFF, 0x8E, 0xDF}, BootEntry::kFixed, 0, 0},
    {"natas   ", {0xE8, 0x00, 0x00, 0xBF, 0x40}, BootEntry::kFixed, 0, 279},
    {"monkey  ", {0xFA, 0x2B, 0xDB, 0x8E, 0xDB}, BootEntry::kShortJump, 0, 0},
    {"H.d.monkey", {0xFA, 0x2B, 0xDB, 0x8E, 0xDB}, BootEntry::kShortJump, 0, 0},
    {"AK-47", {0x0E, 0xE8, 0xAB, 0x00, 0x50}, BootEntry::kShortJump, 0, 0},
    {"predator", {0xFA, 0xBF, 0x14, 0x7C, 0xB8}, BootEntry::kFixed, 0, 0},
    {"junkie", {0x33, 0xFF, 0xBE, 0x00, 0x7C}, BootEntry::kFixed, 96, 96},
    {"anticmos", {0xC4, 0x06, 0x4C, 0x00, 0xA3}, BootEntry::kFixed, 43, 43},
    {"wytron", {0xFA, 0x31, 0xFF, 0x8E, 0xD7}, BootEntry::kShortJump, 0, 0},
    {"welcomeb", {0xC6, 0x06, 0x1D, 0x7C, 0x00}, BootEntry::kFixed, 49, 49},
    {"flame", {0xBC, 0x00, 0x7C, 0x50, 0x50}, BootEntry::kFixed, 157, 157},
    {"HD.exebug", {0x33, 0xC0, 0x8E, 0xD8, 0x8B}, BootEntry::kShortJump, 0, 0},
    {"exebug", {0x33, 0xC0, 0x8E, 0xD8, 0x8B}, BootEntry::kShortJump, 0, 0},
    {"tpvo", {0xCD, 0x13, 0x72, 0x00, 0x06}, BootEntry::kFixed, 81, 81},
    {"spirit", {0x8E, 0xDF, 0xBE, 0x14, 0x04}, BootEntry::kFixed, 8, 70},
};

// The jumps lead past the floppy's parameter block, to offset 62.
constexpr std::uint8_t kShortJumpDistance = 0x3C;   // EB 3C: 2 + 60
constexpr std::uint8_t kNearJumpDistance = 0x3B;    // E9 3B 00: 3 + 59
constexpr std::uint8_t kSecondJumpDistance = 0x10;  // EB 10 at 62: 80

// entry must be 1 to kBootEntries; it is not checked here.
const BootEntry& EntryOf(int entry) { return kEntries[entry - 1]; }

}  // namespace

// Padding blanks are part of the name: entry 2 gives bfd followed by five blanks.
std::string BootEntryName(int entry) { return EntryOf(entry).name; }

Bytes BootPattern(int entry) {
  const BootEntry& e = EntryOf(entry);
  return Bytes(e.pattern, e.pattern + 5);
}

// The kind of sector matters only to kFixed entries. Entry 8, for example, is at 0 in a master
// boot record and at 279 in a floppy boot sector.
std::size_t BootPatternOffset(int entry, bool master_boot_record) {
  const BootEntry& e = EntryOf(entry);
  switch (e.rule) {
    case BootEntry::kShortJump:
    case BootEntry::kNearJump:
      // Both kinds of jump land here, since their distances make up for the different instruction
      // lengths.
      return 62;
    case BootEntry::kSecondShortJump:
      return 62 + 2 + kSecondJumpDistance;
    case BootEntry::kFixed:
      break;
  }
  return master_boot_record ? e.mbr_offset : e.floppy_offset;
}

// Changes only the jump and pattern bytes; the rest of the sector stays. The sector must already
// be long enough, up to 284 bytes for entry 8 on a floppy.
void PlaceBootPattern(Bytes& sector, int entry, bool master_boot_record) {
  const BootEntry& e = EntryOf(entry);
  if (e.rule == BootEntry::kNearJump) {
    sector[0] = 0xE9;
    sector[1] = kNearJumpDistance;
    // High byte of the 16-bit distance, which is stored low byte first.
    sector[2] = 0;
  } else if (e.rule != BootEntry::kFixed) {
    // The second short jump rule also needs this first jump, which leads to the one at 62.
    sector[0] = 0xEB;
    sector[1] = kShortJumpDistance;
  }
  if (e.rule == BootEntry::kSecondShortJump) {
    sector[62] = 0xEB;
    sector[63] = kSecondJumpDistance;
  }
  const std::size_t at = BootPatternOffset(entry, master_boot_record);
  for (std::size_t k = 0; k < 5; ++k) sector[at + k] = e.pattern[k];
}

Bytes ImageSector(const std::string& path, std::uint32_t n) {
  Bytes sector(kSector);
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd >= 0) {
    // A failed read returns -1, which also differs from kSector, so errors and short reads both
    // give an empty result. Sector 4 starts at byte 2048.
    if (::pread(fd, sector.data(), kSector, static_cast<off_t>(n) * kSector) != kSector) {
      sector.clear();
    }
    ::close(fd);
  }
  return sector;
}

void PutImageSector(const std::string& path, std::uint32_t n, const Bytes& sector) {
  // Opened without creating or truncating: the other sectors stay, and a missing file is not made.
  int fd = ::open(path.c_str(), O_WRONLY);
  if (fd < 0) return;
  [[maybe_unused]] ssize_t put =
      ::pwrite(fd, sector.data(), kSector, static_cast<off_t>(n) * kSector);
  ::close(fd);
}

void BootDisks::MakeIn(const std::string& dir) {
  // A static local is initialized once per process, so the image tools run only for the first call
  // and later calls just copy.
  static const std::string made = [] {
    // The process number keeps test processes running side by side from writing each other's
    // originals.
    const std::string originals = std::string(ZUB_TEST_TMP) + "/images/boot-disks-" +
                                  std::to_string(::getpid());
    std::filesystem::create_directories(originals);
    MakeFloppy(originals + "/floppy.img", 1440, "");
    MakeHardDisk(originals + "/hd.img", 4);
    return originals;
  }();
  std::filesystem::create_directories(dir);
  floppy = dir + "/floppy.img";
  hard_disk = dir + "/hd.img";
  for (const auto& [from, to] : {std::pair{made + "/floppy.img", floppy},
                                 std::pair{made + "/hd.img", hard_disk}}) {
    // Overwriting lets a second MakeIn on the same directory undo what a test did to the disks.
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  }
}

}  // namespace zub::test
