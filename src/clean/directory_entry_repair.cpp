#include "clean/directory_entry_repair.h"

#include "kit/screen/screen_kit.h"
#include "kit/volume_parameters.h"
#include "platform/byte_order.h"

namespace zub {
namespace {

constexpr std::uint8_t kNameCharacters = 12;
constexpr std::uint8_t kExtensionStart = 8;
constexpr std::uint16_t kEntryBytes = 32;
constexpr std::uint16_t kOneSectorWrite = 0x0301;
constexpr std::uint8_t kWriteSectors = 0x03;
constexpr std::uint8_t kHiddenClusterAt = 14;  // in the entry; DOS leaves it 0
constexpr std::uint8_t kStartClusterAt = 26;
constexpr std::uint8_t kSizeAt = 28;
constexpr std::int32_t kDisarmedPairs = 60;  // CD 20 (end the program) x 60
constexpr std::uint16_t kFirstDataCluster = 2;
// A COM program holds at most 64 KB: 128 clusters of one sector.
constexpr std::uint8_t kLongestProgramChain = 128;
constexpr std::uint32_t kMaxFat12Clusters = 4084;

std::uint16_t RotatedLeft(std::uint16_t w) {
  return static_cast<std::uint16_t>((w << 1) | (w >> 15));
}

bool NameAt(const ProgramState& s, std::uint16_t at, const char (&name)[kDirectoryNameLength]) {
  for (std::uint8_t k = 0; k < kDirectoryNameLength; ++k) {
    if (s.sector_buffer[at + k] != static_cast<std::uint8_t>(name[k])) return false;
  }
  return true;
}

// The entry at `at` gets its start cluster back from bytes 14-15 (rotated
// left by one bit), which go back to 0; the sector goes back where DOS
// wrote it, and DOS drops the copies it buffered.
void MendEntry(ProgramState& s, std::uint16_t at, std::uint16_t hidden) {
  std::uint8_t* entry = s.sector_buffer + at;
  const std::uint16_t cluster = RotatedLeft(hidden);  // a data cluster of the drive
  PutWord(entry + kHiddenClusterAt, 0);
  PutWord(entry + kStartClusterAt, cluster);
  DiskRegisters r;
  r.ax = s.captured_write.ax;
  r.cx = s.captured_write.cx;
  r.dx = s.captured_write.dx;
  r.buffer = s.sector_buffer;
  s.p.bios.DiskService(r);  // its result is not tested
  s.p.dos.DiskReset();
}

// The file allocation table of a drive, read through the absolute disk
// read one sector at a time into the SectorCopy (no boot-area repair runs
// while a file is cleaned).
struct FatReader {
  ProgramState& s;
  std::uint8_t drive;
  std::uint32_t fat_start = 0;
  std::uint32_t clusters = 0;  // the data clusters: 2 up to clusters + 1
  std::uint32_t cluster_bytes = 0;
  bool fat16 = false;
  std::uint32_t loaded = 0xFFFFFFFFu;  // the FAT sector in the SectorCopy
  bool failed = false;

  // The volume's parameters from its boot sector; false when they describe
  // no FAT12/FAT16 volume.
  bool ReadParameters() {
    std::uint8_t* boot = s.sector_copy;
    if (s.p.dos.AbsoluteRead(drive, 0, 1, boot).carry) return false;
    const std::uint16_t fat_sectors = Word(boot + bpb::kSectorsPerFat);
    if (Word(boot + bpb::kBytesPerSector) != kSectorBytes ||
        Word(boot + bpb::kReservedSectors) == 0 || boot[bpb::kFatCount] == 0 || fat_sectors == 0) {
      return false;
    }
    clusters = ClusterCount(boot);
    if (clusters == 0) return false;
    fat_start = Word(boot + bpb::kReservedSectors);
    cluster_bytes = std::uint32_t{boot[bpb::kSectorsPerCluster]} * kSectorBytes;
    fat16 = clusters > kMaxFat12Clusters;
    const std::uint32_t fat_bytes = fat16 ? (clusters + 2) * 2 : (clusters + 2) * 3 / 2 + 1;
    return clusters <= 0xFFF5u && fat_bytes <= std::uint32_t{fat_sectors} * kSectorBytes;
  }

  std::uint8_t Byte(std::uint32_t at) {
    const std::uint32_t sector = at / kSectorBytes;
    if (sector != loaded) {
      failed = failed || s.p.dos.AbsoluteRead(drive, fat_start + sector, 1, s.sector_copy).carry;
      loaded = sector;
    }
    return s.sector_copy[at % kSectorBytes];
  }

  std::uint16_t Link(std::uint32_t cluster) {
    const std::uint32_t at = fat16 ? cluster * 2 : cluster + cluster / 2;
    const std::uint8_t low = Byte(at);
    const auto word = static_cast<std::uint16_t>(low | (Byte(at + 1) << 8));
    if (fat16) return word;
    return (cluster & 1) != 0 ? static_cast<std::uint16_t>(word >> 4) : word & 0x0FFF;
  }

  bool IsData(std::uint32_t cluster) const {
    return cluster >= kFirstDataCluster && cluster <= clusters + 1;
  }
  bool IsEnd(std::uint16_t link) const { return link >= (fat16 ? 0xFFF8 : 0x0FF8); }
};

bool InChain(const std::uint16_t* chain, std::uint8_t count, std::uint16_t cluster) {
  for (std::uint8_t i = 0; i < count; ++i) {
    if (chain[i] == cluster) return true;
  }
  return false;
}

// Whether the restored start cluster begins a chain that fits the file: a
// data cluster of the drive from which the table links exactly the clusters
// the entry's size needs, the last with an end mark, and no cluster outside
// it links into it, nor does another entry reach it (as far as the drive
// tells: DOS keeps no record of that). Bytes 14-15 of an entry written by
// another system hold its creation time, which rotates into any number.
bool ChainFitsTheFile(ProgramState& s, std::uint16_t start, std::uint32_t size) {
  FatReader fat{s, s.p.dos.CurrentDrive()};
  if (!fat.ReadParameters() || !fat.IsData(start)) return false;
  const std::uint32_t needed = (size + fat.cluster_bytes - 1) / fat.cluster_bytes;
  if (needed == 0 || needed > kLongestProgramChain) return false;
  std::uint16_t chain[kLongestProgramChain];
  std::uint16_t cluster = start;
  for (std::uint8_t i = 0; i < needed; ++i) {
    if (s.p.dos.EntryReachesCluster(fat.drive, cluster)) return false;
    chain[i] = cluster;
    const std::uint16_t link = fat.Link(cluster);
    const bool last = i + 1u == needed;
    if (last != fat.IsEnd(link) || (!last && !fat.IsData(link))) return false;
    cluster = link;
  }
  const auto count = static_cast<std::uint8_t>(needed);
  for (std::uint32_t c = kFirstDataCluster; c <= fat.clusters + 1 && !fat.failed; ++c) {
    const std::uint16_t link = fat.Link(c);
    if (InChain(chain, count, link) && !InChain(chain, count, static_cast<std::uint16_t>(c))) {
      return false;
    }
  }
  return !fat.failed;
}

void NotRemoved(RemovalFile& f, const char* message, CleanOutcome outcome) {
  f.s.cleaned_flag = 0;
  f.unchanged_outcome = outcome;
  ShowMessage(f.s, message);
}

// Without the start cluster the program is lost: its first 120 bytes
// become the instruction that ends a program at once.
void Disarm(RemovalFile& f) {
  for (std::int32_t k = 0; k < kDisarmedPairs; ++k) {
    PutB(f, 2 * k, 0xCD);
    PutB(f, 2 * k + 1, 0x20);
  }
  NotRemoved(f, "BYWAY virus cannot be removed, this file was corrupted, virus deactivated",
             CleanOutcome::kDisarmed);
}

// Steps 4 and 5 of the repair with the capture on the vector: two
// attribute changes to archive, each of which makes DOS write the directory
// sector, and the close; the previous handler is back before anything can
// stop the program. (A change to read-only first would take a host
// folder's write permissions away, and clearing it gives back only the
// owner's.)
void CaptureDirectoryWrite(RemovalFile& f) {
  Dos& dos = f.s.p.dos;
  DiskServiceHandler* previous = dos.GetDiskServiceVector();
  DiskWriteCapture capture(f.s, previous);
  dos.SetDiskServiceVector(&capture);
  dos.SetAttributes(f.name, dos_attr::kArchive);
  dos.SetAttributes(f.name, dos_attr::kArchive);
  const bool closed = !dos.Close(f.handle).carry;
  dos.SetDiskServiceVector(previous);
  f.open = false;
  if (!closed) dos.StopOnIoError("file close error while cleaning");
  ReopenRemovalFile(f);
}

}  // namespace

void BuildDirectoryName(const PString& name, char (&directory_name)[kDirectoryNameLength]) {
  for (char& c : directory_name) c = ' ';
  std::uint8_t position = 0;  // 1-based: the place of the last character stored
  for (std::uint8_t i = 0; i < name.Length() && i < kNameCharacters && name[i] != '\0'; ++i) {
    if (name[i] == '.') {
      position = kExtensionStart;
    } else if (position < kDirectoryNameLength) {
      ++position;
      directory_name[position - 1] = name[i];
    }
  }
}

void DiskWriteCapture::Handle(DiskRegisters& registers) {
  if ((registers.ax >> 8) == kWriteSectors) {
    s_.captured_write = CapturedWrite{registers.ax, registers.bx, registers.cx, registers.dx,
                                      registers.es};
    s_.p.memory.Read(registers.es, registers.bx, s_.sector_buffer, kSectorBytes);
  }
  previous_->Handle(registers);
}

bool MendCapturedEntries(RemovalFile& f) {
  ProgramState& s = f.s;
  if (s.captured_write.ax != kOneSectorWrite) return false;
  char name[kDirectoryNameLength];
  BuildDirectoryName(f.name, name);
  bool handled = false;
  for (std::uint16_t at = 0; at + kEntryBytes <= kSectorBytes; at += kEntryBytes) {
    if (!NameAt(s, at, name)) continue;
    handled = true;
    const std::uint16_t hidden = Word(s.sector_buffer + at + kHiddenClusterAt);
    if (hidden == 0) {
      Disarm(f);
    } else if (ChainFitsTheFile(s, RotatedLeft(hidden),
                                DoubleWord(s.sector_buffer + at + kSizeAt))) {
      MendEntry(s, at, hidden);
    } else {
      // the sector stays as DOS wrote it
      NotRemoved(f, "virus can not be removed", CleanOutcome::kRefused);
    }
  }
  return handled;
}

// Entry 26 (COM). CapturedWrite cleared; the capture on the vector for the
// attribute changes to 01h and 20h and the close; the file opened again;
// then the entries of the captured sector that carry the file's name are
// mended. No one-sector write (a folder drive has no directory sectors) or
// no entry with the name: nothing changed, and the find is not counted as
// removed.
void RemoveByway(RemovalFile& f) {
  f.s.captured_write = CapturedWrite{};
  CaptureDirectoryWrite(f);
  if (!MendCapturedEntries(f)) {
    f.s.cleaned_flag = 0;
    f.unchanged_outcome = CleanOutcome::kNothingToChange;
  }
}

// The 120 bytes that disarming writes inside the file.
RemovalVerdict CheckByway(RemovalFile& f) { return GoWhen(Holds(f, 0, 2 * kDisarmedPairs)); }

}  // namespace zub
