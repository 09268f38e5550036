#include "platform/host/fat/fat_volume.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>

#include "platform/byte_order.h"
#include "platform/dos.h"
#include "platform/host/dos_drive.h"

namespace zub::host {

namespace {

constexpr std::uint16_t kEntriesPerSector = kSectorBytes / kDirectoryEntryBytes;
constexpr std::uint8_t kDeletedMark = 0xE5;
constexpr std::uint8_t kLongNameAttribute = 0x0F;
// The characters DOS keeps out of the names it writes.
constexpr const char* kNotInNames = "\"*+,./:;<=>?[\\]|";

bool IsLongNameEntry(const std::uint8_t* raw) { return (raw[11] & 0x3F) == kLongNameAttribute; }
bool IsDotEntry(const std::uint8_t name[kFcbNameBytes]) {
  return std::memcmp(name, ".          ", kFcbNameBytes) == 0 ||
         std::memcmp(name, "..         ", kFcbNameBytes) == 0;
}
bool IsDirectoryEntry(const FatEntry& entry) {
  return (entry.attribute & (dos_attr::kDirectory | dos_attr::kVolumeLabel)) == dos_attr::kDirectory;
}
bool IsLabelEntry(const FatEntry& entry) { return (entry.attribute & dos_attr::kVolumeLabel) != 0; }
// DOS keeps the characters it keeps out of names out of a volume label too
// (inner blanks are allowed), and writes labels in the root only: whatever
// its other attribute bits, a label that breaks this is no label of DOS's.
bool IsDosLabel(const FatEntry& entry) {
  if (entry.place.directory.cluster != 0) return false;
  return std::none_of(entry.name, entry.name + kFcbNameBytes, [](std::uint8_t c) {
    return c < 0x20 || std::strchr(kNotInNames, c) != nullptr;
  });
}

FatEntry DecodeEntry(const std::uint8_t* raw, EntryPlace place) {
  FatEntry entry;
  std::memcpy(entry.name, raw, kFcbNameBytes);
  entry.attribute = raw[11];
  entry.time = Word(raw + 22);
  entry.date = Word(raw + 24);
  entry.cluster = Word(raw + 26);
  entry.size = DoubleWord(raw + 28);
  entry.place = place;
  return entry;
}

void EncodeEntry(const FatEntry& entry, std::uint8_t* raw) {
  std::memcpy(raw, entry.name, kFcbNameBytes);
  raw[11] = entry.attribute;
  PutWord(raw + 22, entry.time);
  PutWord(raw + 24, entry.date);
  PutWord(raw + 26, entry.cluster);
  PutDoubleWord(raw + 28, entry.size);
}

// The host's local time in the DOS directory-entry form.
void StampNow(FatEntry& entry) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The date field counts years from 1980 in its top bits, so an earlier host clock is held at 0
  // instead of going negative and spilling into the other fields.
  int year = local.tm_year + 1900 < 1980 ? 0 : local.tm_year + 1900 - 1980;
  entry.date = static_cast<std::uint16_t>((year << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  // Seconds are stored in steps of two to fit five bits: 13:45:30 gives 13 << 11 | 45 << 5 | 15,
  // which is 6DAFh.
  entry.time =
      static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

}  // namespace

const char* FatStatusText(FatStatus status) {
  switch (status) {
    case FatStatus::kOk:
      return "a FAT volume";
    case FatStatus::kNotBytesPerSector512:
      return "sector size is not 512 bytes";
    case FatStatus::kBadSectorsPerCluster:
      return "bad cluster size";
    case FatStatus::kNoReservedSectors:
      return "no reserved sectors";
    case FatStatus::kBadFatCount:
      return "bad number of FAT copies";
    case FatStatus::kNoRootEntries:
      return "no root directory";
    case FatStatus::kNoTotalSectors:
      return "no sector count";
    case FatStatus::kBadMediaByte:
      return "bad media byte";
    case FatStatus::kNoFatSectors:
      return "no FAT sectors";
    case FatStatus::kNoDataArea:
      return "no data area";
    case FatStatus::kTooManyClusters:
      return "too many clusters for FAT16";
    case FatStatus::kFatTooShort:
      return "FAT too short for its clusters";
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return "unknown";
}

// Fills p before checking it, so p holds the raw values even when the answer is not kOk. The
// sector must have at least 36 bytes, because the 32-bit sector count ends there.
FatStatus ParseBootSector(const std::uint8_t* sector, BootParameters& p) {
  p.bytes_per_sector = Word(sector + 11);
  p.sectors_per_cluster = sector[13];
  p.reserved_sectors = Word(sector + 14);
  p.fat_count = sector[16];
  p.root_entries = Word(sector + 17);
  p.total_sectors = Word(sector + 19);
  // A 16-bit count of zero means the volume's size is in the 32-bit field instead; only when both
  // are zero does the check report a missing count.
  if (p.total_sectors == 0) p.total_sectors = DoubleWord(sector + 32);
  p.media = sector[21];
  p.sectors_per_fat = Word(sector + 22);
  p.sectors_per_track = Word(sector + 24);
  p.heads = Word(sector + 26);
  p.hidden_sectors = DoubleWord(sector + 28);
  return CheckBootParameters(p);
}

FatStatus CheckBootParameters(const BootParameters& p) {
  // The machine moves 512-byte sectors only.
  if (p.bytes_per_sector != kSectorBytes) return FatStatus::kNotBytesPerSector512;
  // A cluster is a power of two of sectors, 1 to 128.
  if (p.sectors_per_cluster == 0 || (p.sectors_per_cluster & (p.sectors_per_cluster - 1)) != 0) {
    return FatStatus::kBadSectorsPerCluster;
  }
  // The boot sector itself is reserved.
  if (p.reserved_sectors == 0) return FatStatus::kNoReservedSectors;
  // One FAT or a FAT and its copy.
  if (p.fat_count < 1 || p.fat_count > 2) return FatStatus::kBadFatCount;
  // FAT12/FAT16 have a fixed root directory.
  if (p.root_entries == 0) return FatStatus::kNoRootEntries;
  if (p.total_sectors == 0) return FatStatus::kNoTotalSectors;
  // F0h and F8h-FFh are the media descriptors DOS knows.
  if (p.media != 0xF0 && p.media < 0xF8) return FatStatus::kBadMediaByte;
  // FAT32 keeps its FAT size elsewhere and is not offered.
  if (p.sectors_per_fat == 0) return FatStatus::kNoFatSectors;
  std::uint32_t root_sectors =
      (std::uint32_t{p.root_entries} * kDirectoryEntryBytes + kSectorBytes - 1) / kSectorBytes;
  std::uint32_t data_start =
      p.reserved_sectors + std::uint32_t{p.fat_count} * p.sectors_per_fat + root_sectors;
  // At least one cluster follows the system area.
  if (data_start + p.sectors_per_cluster > p.total_sectors) return FatStatus::kNoDataArea;
  std::uint32_t clusters = (p.total_sectors - data_start) / p.sectors_per_cluster;
  if (clusters > kMaxFat16Clusters) return FatStatus::kTooManyClusters;
  // Every cluster (and the two reserved entries) has its FAT entry.
  std::uint32_t fat_bytes =
      clusters <= kMaxFat12Clusters ? (clusters + 2) * 3 / 2 + 1 : (clusters + 2) * 2;
  if (std::uint32_t{p.sectors_per_fat} * kSectorBytes < fat_bytes) return FatStatus::kFatTooShort;
  return FatStatus::kOk;
}

bool IsDosEntryName(const std::uint8_t name[kFcbNameBytes], bool in_subdirectory) {
  if (IsDotEntry(name)) return in_subdirectory;
  if (name[0] == ' ') return false;
  for (std::size_t part_start : {std::size_t{0}, kNameChars}) {
    const std::size_t part_end = part_start == 0 ? kNameChars : kFcbNameBytes;
    bool blank = false;
    for (std::size_t i = part_start; i < part_end; ++i) {
      const std::uint8_t c = name[i];
      if (c == ' ') {
        blank = true;
        continue;
      }
      if (blank) return false;                                  // a blank inside the name
      if (c < 0x20 && !(i == 0 && c == 0x05)) return false;   // 05h stands for a leading E5h
      if (c >= 0x20 && std::strchr(kNotInNames, c) != nullptr) return false;
    }
  }
  return true;
}

std::string FromDirectoryName(const std::uint8_t name[kFcbNameBytes]) {
  std::string out;
  for (std::size_t i = 0; i < kNameChars && name[i] != ' '; ++i) {
    out.push_back(static_cast<char>(name[i]));
  }
  if (name[0] == 0x05) out[0] = static_cast<char>(kDeletedMark);  // E5h stored as 05h
  if (name[kNameChars] != ' ') {
    out.push_back('.');
    for (std::size_t i = kNameChars; i < kFcbNameBytes && name[i] != ' '; ++i) {
      out.push_back(static_cast<char>(name[i]));
    }
  }
  return out;
}

// The file allocation table during one operation: sectors of the first copy
// are read as needed, changes are kept and stored to every copy at the end.
class FatVolume::Fat {
 public:
  // Starts with nothing loaded. Destroying the object without Store discards its changes, which
  // CommitFile uses to abandon a first attempt.
  explicit Fat(FatVolume& volume) : volume_(volume) {}

  DriveResult Get(std::uint32_t cluster, std::uint16_t& value) {
    std::uint32_t at = volume_.fat16_ ? cluster * 2 : cluster * 3 / 2;
    std::uint8_t low = 0;
    std::uint8_t high = 0;
    if (DriveResult result = Byte(at, low); Failed(result)) return result;
    if (DriveResult result = Byte(at + 1, high); Failed(result)) return result;
    std::uint16_t word = static_cast<std::uint16_t>(low | (high << 8));
    if (!volume_.fat16_) word = (cluster & 1) != 0 ? word >> 4 : word & 0x0FFF;
    value = word;
    return DriveResult::kOk;
  }

  DriveResult Set(std::uint32_t cluster, std::uint16_t value) {
    std::uint32_t at = volume_.fat16_ ? cluster * 2 : cluster * 3 / 2;
    std::uint8_t* low = nullptr;
    std::uint8_t* high = nullptr;
    if (DriveResult result = Slot(at, low); Failed(result)) return result;
    if (DriveResult result = Slot(at + 1, high); Failed(result)) return result;
    if (volume_.fat16_) {
      *low = static_cast<std::uint8_t>(value);
      *high = static_cast<std::uint8_t>(value >> 8);
    } else if ((cluster & 1) != 0) {
      *low = static_cast<std::uint8_t>((*low & 0x0F) | ((value << 4) & 0xF0));
      *high = static_cast<std::uint8_t>(value >> 4);
    } else {
      *low = static_cast<std::uint8_t>(value);
      *high = static_cast<std::uint8_t>((*high & 0xF0) | ((value >> 8) & 0x0F));
    }
    return DriveResult::kOk;
  }

  // The first free cluster from cluster from on; 0 when there is none.
  DriveResult FindFree(std::uint32_t from, std::uint16_t& found) {
    found = 0;
    for (std::uint32_t cluster = from < 2 ? 2 : from; cluster < volume_.cluster_count_ + 2;
         ++cluster) {
      std::uint16_t value = 0;
      if (DriveResult result = Get(cluster, value); Failed(result)) return result;
      if (value == 0) {
        found = static_cast<std::uint16_t>(cluster);
        return DriveResult::kOk;
      }
    }
    return DriveResult::kOk;
  }

  std::uint16_t EndOfChain() const { return volume_.fat16_ ? 0xFFFF : 0x0FFF; }
  bool IsEndOfChain(std::uint16_t value) const {
    return value >= (volume_.fat16_ ? 0xFFF8 : 0x0FF8);
  }

  // Writes the changed sectors to every FAT copy.
  DriveResult Store() {
    for (auto& [index, sector] : sectors_) {
      if (!sector.dirty) continue;
      for (std::uint8_t copy = 0; copy < volume_.parameters_.fat_count; ++copy) {
        std::uint32_t at =
            volume_.fat_start_ + std::uint32_t{copy} * volume_.parameters_.sectors_per_fat + index;
        if (DriveResult result = volume_.device_.WriteSectors(at, 1, sector.bytes);
            Failed(result)) {
          return result;
        }
      }
      sector.dirty = false;
    }
    return DriveResult::kOk;
  }

 private:
  struct Sector {
    std::uint8_t bytes[kSectorBytes] = {};
    bool dirty = false;
  };

  DriveResult Load(std::uint32_t index, Sector*& sector) {
    auto found = sectors_.find(index);
    if (found == sectors_.end()) {
      Sector loaded;
      if (DriveResult result =
              volume_.device_.ReadSectors(volume_.fat_start_ + index, 1, loaded.bytes);
          Failed(result)) {
        return result;
      }
      found = sectors_.emplace(index, loaded).first;
    }
    sector = &found->second;
    return DriveResult::kOk;
  }
  DriveResult Byte(std::uint32_t at, std::uint8_t& value) {
    Sector* sector = nullptr;
    if (DriveResult result = Load(at / kSectorBytes, sector); Failed(result)) return result;
    value = sector->bytes[at % kSectorBytes];
    return DriveResult::kOk;
  }
  DriveResult Slot(std::uint32_t at, std::uint8_t*& slot) {
    Sector* sector = nullptr;
    if (DriveResult result = Load(at / kSectorBytes, sector); Failed(result)) return result;
    sector->dirty = true;
    slot = &sector->bytes[at % kSectorBytes];
    return DriveResult::kOk;
  }

  FatVolume& volume_;
  std::map<std::uint32_t, Sector> sectors_;
};

std::unique_ptr<FatVolume> FatVolume::Mount(SectorDevice& device,
                                            const BootParameters& parameters) {
  // The constructor divides by the cluster size and subtracts the system area without checks of
  // its own, so nothing is built from parameters that fail.
  if (CheckBootParameters(parameters) != FatStatus::kOk) return nullptr;
  std::unique_ptr<FatVolume> volume(new FatVolume(device, parameters));
  volume->CheckTree();
  return volume;
}

void FatVolume::CheckTree() {
  named_.clear();
  holder_.assign(cluster_count_ + 2, 0);
  seen_.assign(cluster_count_ + 2, 0);
  walk_ = 0;
  reached_.assign(cluster_count_ + 2, 0);
  length_.assign(cluster_count_ + 2, 0);
  shared_.assign(cluster_count_ + 2, 0);
  reach_walk_ = 0;
  held_.clear();
  Fat fat(*this);
  // The directories still to read, root first: each is queued once, by the
  // entry that claimed its first cluster, so the pass is linear.
  std::vector<std::uint16_t> directories{0};
  for (std::size_t next = 0; next < directories.size(); ++next) {
    const FatDirectory directory{directories[next]};
    // A directory that cannot be read is left as far as it was read.
    (void)ForEachSlot(directory, [&](const std::uint8_t* raw, const EntryPlace& place) {
      if (raw[0] == 0x00) return false;
      if (raw[0] != kDeletedMark && !IsLongNameEntry(raw)) {
        CheckEntry(fat, DecodeEntry(raw, place), directories);
      }
      return true;
    });
  }
}

void FatVolume::CheckEntry(Fat& fat, const FatEntry& entry,
                           std::vector<std::uint16_t>& directories) {
  // Labels hold no clusters; "." and ".." name directories claimed already.
  if (IsLabelEntry(entry) || IsDotEntry(entry.name)) return;
  if (!IsDosEntryName(entry.name, entry.place.directory.cluster != 0)) return;
  const std::uint32_t key = PlaceKey(entry.place);
  const std::uint32_t length = Reach(fat, entry.cluster);
  if (length == 0) return;
  held_[key] = length;
  // A directory is read by the one entry that claims its first cluster, its
  // chain up to a cluster another directory holds: a directory that leads
  // back to itself or an ancestor is never read twice.
  if (IsDirectoryEntry(entry) && holder_[entry.cluster] == 0) {
    Claim(fat, entry.cluster, key);
    directories.push_back(entry.cluster);
  }
}

std::uint32_t FatVolume::Reach(Fat& fat, std::uint16_t first) {
  if (!ValidCluster(first)) return 0;
  ++reach_walk_;
  // The clusters this entry is the first to reach, in order; where it meets
  // a cluster an earlier entry reached, its chain goes on as that one's.
  std::vector<std::uint16_t> own;
  std::uint32_t rest = 0;
  std::uint32_t cluster = first;
  std::uint16_t next = 0;
  bool looped = false;
  while (true) {
    if (reached_[cluster] == reach_walk_) {  // a loop: the chain ends before it
      shared_[cluster] = 1;
      looped = true;
      break;
    }
    if (reached_[cluster] != 0) {  // an earlier entry's chain
      shared_[cluster] = 1;
      rest = length_[cluster];
      break;
    }
    if (Failed(LinkOf(fat, cluster, next))) break;
    reached_[cluster] = reach_walk_;
    own.push_back(static_cast<std::uint16_t>(cluster));
    if (fat.IsEndOfChain(next)) break;
    cluster = next;
  }
  // Each cluster's length is that of the chain from it. In a loop the
  // clusters of the loop all count its length; the tail before it counts
  // its distance to the loop besides.
  const auto count = static_cast<std::uint32_t>(own.size());
  std::uint32_t loop_from = count;
  if (looped) {
    loop_from = static_cast<std::uint32_t>(
        std::find(own.begin(), own.end(), static_cast<std::uint16_t>(cluster)) - own.begin());
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    length_[own[i]] = i >= loop_from ? count - loop_from : count - i + rest;
  }
  return count == 0 ? rest : length_[own[0]];
}

void FatVolume::Claim(Fat& fat, std::uint16_t first, std::uint32_t key) {
  std::uint32_t cluster = first;
  std::uint16_t next = 0;
  while (ValidCluster(cluster) && holder_[cluster] == 0 && !Failed(LinkOf(fat, cluster, next))) {
    holder_[cluster] = key;
    if (fat.IsEndOfChain(next)) break;
    cluster = next;
  }
}

DriveResult FatVolume::LinkOf(Fat& fat, std::uint32_t cluster, std::uint16_t& next) const {
  if (DriveResult result = fat.Get(cluster, next); Failed(result)) return result;
  // A cluster of a chain leads to the next one or ends it; a free, bad or
  // reserved mark, or a link outside the volume, is where the chain broke.
  if (fat.IsEndOfChain(next) || ValidCluster(next)) return DriveResult::kOk;
  return DriveResult::kIoError;
}

// Answers the key of the entry that holds the directory's first cluster, or 0 for the root, which
// lies outside the data clusters.
std::uint32_t FatVolume::DirectoryKey(FatDirectory directory) const {
  return ValidCluster(directory.cluster) ? holder_[directory.cluster] : 0;
}

bool FatVolume::Shown(const FatEntry& entry) const {
  if (IsLabelEntry(entry)) return IsDosLabel(entry);
  if (!IsDosEntryName(entry.name, entry.place.directory.cluster != 0)) return false;
  // A directory is shown by the one entry that holds its first cluster: a
  // link to itself, an ancestor or a directory shown elsewhere is not.
  if (IsDirectoryEntry(entry) && !IsDotEntry(entry.name)) {
    return ValidCluster(entry.cluster) && holder_[entry.cluster] == PlaceKey(entry.place);
  }
  return true;
}

std::uint32_t FatVolume::BoundedSize(const FatEntry& entry) const {
  auto held = held_.find(PlaceKey(entry.place));
  const std::uint64_t room =
      held == held_.end() ? 0 : std::uint64_t{held->second} * cluster_bytes_;
  // An entry claiming 5000 bytes with two clusters of 2048 is given 4096. The result never exceeds
  // entry.size, so the narrowing loses nothing.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(entry.size, room));
}

FatVolume::FatVolume(SectorDevice& device, const BootParameters& parameters)
    : device_(device), parameters_(parameters) {
  fat_start_ = parameters.reserved_sectors;
  root_start_ = fat_start_ + std::uint32_t{parameters.fat_count} * parameters.sectors_per_fat;
  root_sectors_ =
      (std::uint32_t{parameters.root_entries} * kDirectoryEntryBytes + kSectorBytes - 1) /
      kSectorBytes;
  data_start_ = root_start_ + root_sectors_;
  cluster_count_ = (parameters.total_sectors - data_start_) / parameters.sectors_per_cluster;
  cluster_bytes_ = std::uint32_t{parameters.sectors_per_cluster} * kSectorBytes;
  fat16_ = cluster_count_ > kMaxFat12Clusters;
}

bool FatVolume::ValidCluster(std::uint32_t cluster) const {
  return cluster >= 2 && cluster < cluster_count_ + 2;
}

// Needs a cluster of at least 2, as the subtraction would wrap below that. With data at sector 33
// and one sector per cluster, cluster 5 lies at 36.
std::uint32_t FatVolume::FirstSectorOf(std::uint16_t cluster) const {
  return data_start_ + (std::uint32_t{cluster} - 2) * parameters_.sectors_per_cluster;
}

// Rounds up, and gives 0 for an empty file, which therefore owns no cluster: with 2048-byte
// clusters, 2049 bytes take 2.
std::uint32_t FatVolume::ClustersFor(std::uint32_t bytes) const {
  return (bytes + cluster_bytes_ - 1) / cluster_bytes_;
}

DriveResult FatVolume::Chain(std::uint16_t first, std::uint32_t key,
                             std::vector<std::uint16_t>& clusters) {
  clusters.clear();
  if (key == 0) return DriveResult::kOk;
  if (++walk_ == 0) {  // the marks of 2^32 walks ago could look fresh
    std::fill(seen_.begin(), seen_.end(), 0);
    walk_ = 1;
  }
  Fat fat(*this);
  // The chain leads through the clusters its entry holds, never twice
  // through one: it ends at the last good cluster.
  std::uint32_t cluster = first;
  while (ValidCluster(cluster) && (key == kAnyHolder || holder_[cluster] == key) &&
         seen_[cluster] != walk_) {
    std::uint16_t next = 0;
    if (Failed(LinkOf(fat, cluster, next))) break;
    seen_[cluster] = walk_;
    clusters.push_back(static_cast<std::uint16_t>(cluster));
    if (fat.IsEndOfChain(next)) break;
    cluster = next;
  }
  return DriveResult::kOk;
}

DriveResult FatVolume::DirectorySectors(FatDirectory directory,
                                        std::vector<std::uint32_t>& sectors) {
  sectors.clear();
  if (directory.cluster == 0) {
    for (std::uint32_t i = 0; i < root_sectors_; ++i) sectors.push_back(root_start_ + i);
    return DriveResult::kOk;
  }
  std::vector<std::uint16_t> clusters;
  if (DriveResult result = Chain(directory.cluster, DirectoryKey(directory), clusters);
      Failed(result)) {
    return result;
  }
  for (std::uint16_t cluster : clusters) {
    for (std::uint8_t i = 0; i < parameters_.sectors_per_cluster; ++i) {
      sectors.push_back(FirstSectorOf(cluster) + i);
    }
  }
  return DriveResult::kOk;
}

DriveResult FatVolume::ForEachSlot(
    FatDirectory directory,
    const std::function<bool(const std::uint8_t* raw, const EntryPlace& place)>& visit) {
  std::vector<std::uint32_t> sectors;
  if (DriveResult result = DirectorySectors(directory, sectors); Failed(result)) return result;
  std::uint8_t bytes[kSectorBytes];
  for (std::uint32_t sector : sectors) {
    if (DriveResult result = device_.ReadSectors(sector, 1, bytes); Failed(result)) return result;
    for (std::uint16_t i = 0; i < kEntriesPerSector; ++i) {
      if (!visit(bytes + i * kDirectoryEntryBytes, EntryPlace{directory, sector, i})) {
        return DriveResult::kOk;
      }
    }
  }
  return DriveResult::kOk;
}

DriveResult FatVolume::List(FatDirectory directory,
                            const std::function<bool(const FatEntry&)>& visit) {
  return ForEachSlot(directory, [&](const std::uint8_t* raw, const EntryPlace& place) {
    if (raw[0] == 0x00) return false;  // the end of the directory
    if (raw[0] == kDeletedMark || IsLongNameEntry(raw)) return true;
    FatEntry entry = DecodeEntry(raw, place);
    if (!Shown(entry)) return true;
    if (!IsDirectoryEntry(entry)) entry.size = BoundedSize(entry);
    return visit(entry);
  });
}

DriveResult FatVolume::Find(FatDirectory directory, const FcbName& name, FatEntry& entry,
                            bool& found) {
  found = false;
  auto known = named_.find(directory.cluster);
  if (known == named_.end()) {
    Names names;
    DriveResult result = List(directory, [&names](const FatEntry& candidate) {
      if ((candidate.attribute & dos_attr::kVolumeLabel) == 0) {
        names.emplace(std::string(reinterpret_cast<const char*>(candidate.name), kFcbNameBytes),
                      candidate);
      }
      return true;
    });
    if (Failed(result)) return result;
    if (named_.size() >= kNamedDirectories) named_.clear();
    known = named_.emplace(directory.cluster, std::move(names)).first;
  }
  auto at =
      known->second.find(std::string(reinterpret_cast<const char*>(name.data()), kFcbNameBytes));
  if (at == known->second.end()) return DriveResult::kOk;
  entry = at->second;
  found = true;
  return DriveResult::kOk;
}

DriveResult FatVolume::ReadFile(const FatEntry& entry, std::uint32_t offset, std::uint32_t count,
                                std::uint8_t* data) {
  std::vector<std::uint16_t> clusters;
  if (DriveResult result = FileChain(entry, clusters); Failed(result)) return result;
  std::vector<std::uint8_t> run;
  while (count > 0) {
    std::uint32_t index = offset / cluster_bytes_;
    if (index >= clusters.size()) return DriveResult::kIoError;  // chain shorter than size
    const std::uint32_t in_cluster = offset % cluster_bytes_;
    const std::uint32_t sector = FirstSectorOf(clusters[index]) + in_cluster / kSectorBytes;
    const std::uint32_t from = in_cluster % kSectorBytes;
    // The sectors wanted from here, as far as the clusters lie one after
    // another on the device.
    const std::uint64_t wanted = (std::uint64_t{from} + count + kSectorBytes - 1) / kSectorBytes;
    std::uint32_t reach = parameters_.sectors_per_cluster - in_cluster / kSectorBytes;
    while (reach < wanted && reach < kReadRunSectors && index + 1 < clusters.size() &&
           clusters[index + 1] == clusters[index] + 1) {
      reach += parameters_.sectors_per_cluster;
      ++index;
    }
    const auto sectors = static_cast<std::uint16_t>(
        std::min<std::uint64_t>({wanted, reach, kReadRunSectors}));
    run.resize(std::size_t{sectors} * kSectorBytes);
    if (DriveResult result = device_.ReadSectors(sector, sectors, run.data()); Failed(result)) {
      return result;
    }
    const std::uint32_t take = std::min<std::uint32_t>(count, sectors * kSectorBytes - from);
    std::memcpy(data, run.data() + from, take);
    data += take;
    offset += take;
    count -= take;
  }
  return DriveResult::kOk;
}

bool FatVolume::HoldsTables(std::uint32_t sector) const {
  if (sector < data_start_) return true;
  const std::uint32_t cluster = (sector - data_start_) / parameters_.sectors_per_cluster + 2;
  return ValidCluster(cluster) && holder_[cluster] != 0;
}

DriveResult FatVolume::CountFreeClusters(std::uint32_t& free) {
  Fat fat(*this);
  free = 0;
  for (std::uint32_t cluster = 2; cluster < cluster_count_ + 2; ++cluster) {
    std::uint16_t value = 0;
    if (DriveResult result = fat.Get(cluster, value); Failed(result)) return result;
    if (value == 0) ++free;
  }
  return DriveResult::kOk;
}

DriveResult FatVolume::WriteEntry(const FatEntry& entry) {
  std::uint8_t bytes[kSectorBytes];
  if (DriveResult result = device_.ReadSectors(entry.place.sector, 1, bytes); Failed(result)) {
    return result;
  }
  EncodeEntry(entry, bytes + entry.place.index * kDirectoryEntryBytes);
  return device_.WriteSectors(entry.place.sector, 1, bytes);
}

DriveResult FatVolume::ZeroCluster(std::uint16_t cluster) {
  std::uint8_t zeros[kSectorBytes] = {};
  for (std::uint8_t i = 0; i < parameters_.sectors_per_cluster; ++i) {
    if (DriveResult result = device_.WriteSectors(FirstSectorOf(cluster) + i, 1, zeros);
        Failed(result)) {
      return result;
    }
  }
  return DriveResult::kOk;
}

DriveResult FatVolume::FreeSlot(FatDirectory directory, EntryPlace& place) {
  bool found = false;
  DriveResult scanned = ForEachSlot(directory, [&](const std::uint8_t* raw, const EntryPlace& at) {
    found = raw[0] == 0x00 || raw[0] == kDeletedMark;
    if (found) place = at;
    return !found;
  });
  if (Failed(scanned) || found) return scanned;
  // The root cannot grow; a subdirectory takes one more cluster.
  if (directory.cluster == 0) return DriveResult::kAccessDenied;
  const std::uint32_t key = DirectoryKey(directory);
  std::vector<std::uint16_t> clusters;
  if (DriveResult result = Chain(directory.cluster, key, clusters); Failed(result)) return result;
  if (clusters.empty()) return DriveResult::kAccessDenied;
  Fat fat(*this);
  std::uint16_t added = 0;
  if (DriveResult result = fat.FindFree(2, added); Failed(result)) return result;
  if (added == 0) return DriveResult::kAccessDenied;
  if (DriveResult result = ZeroCluster(added); Failed(result)) return result;
  if (DriveResult result = fat.Set(clusters.back(), added); Failed(result)) return result;
  if (DriveResult result = fat.Set(added, fat.EndOfChain()); Failed(result)) return result;
  if (DriveResult result = fat.Store(); Failed(result)) return result;
  holder_[added] = key;
  held_[key] = static_cast<std::uint32_t>(clusters.size() + 1);
  place = EntryPlace{directory, FirstSectorOf(added), 0};
  return DriveResult::kOk;
}

DriveResult FatVolume::Create(FatDirectory directory, const FcbName& name, std::uint8_t attribute,
                              FatEntry& entry) {
  named_.clear();
  entry = FatEntry();
  if (DriveResult result = FreeSlot(directory, entry.place); Failed(result)) return result;
  held_.erase(PlaceKey(entry.place));
  std::memcpy(entry.name, name.data(), kFcbNameBytes);
  entry.attribute = static_cast<std::uint8_t>(attribute | dos_attr::kArchive);
  StampNow(entry);
  std::uint8_t bytes[kSectorBytes];
  if (DriveResult result = device_.ReadSectors(entry.place.sector, 1, bytes); Failed(result)) {
    return result;
  }
  std::uint8_t* raw = bytes + entry.place.index * kDirectoryEntryBytes;
  std::memset(raw, 0, kDirectoryEntryBytes);
  EncodeEntry(entry, raw);
  return device_.WriteSectors(entry.place.sector, 1, bytes);
}

DriveResult FatVolume::TakeFree(Fat& fat, std::uint32_t count, std::vector<std::uint16_t>& chain) {
  std::uint16_t added = 0;
  while (chain.size() < count) {
    if (DriveResult result = fat.FindFree(added + 1u, added); Failed(result)) return result;
    if (added == 0) return DriveResult::kDiskFull;
    // Marked taken at once, so that the search goes on past it.
    if (DriveResult result = fat.Set(added, fat.EndOfChain()); Failed(result)) return result;
    chain.push_back(added);
  }
  return DriveResult::kOk;
}

std::size_t FatVolume::FirstShared(const std::vector<std::uint16_t>& chain) const {
  // Past the first cluster another entry reaches, every cluster is reached
  // by it too: the chain goes on as that entry's does.
  return static_cast<std::size_t>(
      std::find_if(chain.begin(), chain.end(), [this](std::uint16_t c) { return shared_[c] != 0; }) -
      chain.begin());
}

DriveResult FatVolume::WriteCluster(std::uint16_t cluster, std::uint32_t from,
                                    const std::vector<std::uint8_t>& contents, bool fresh) {
  std::uint8_t bytes[kSectorBytes];
  std::uint8_t before[kSectorBytes];
  for (std::uint8_t i = 0; i < parameters_.sectors_per_cluster; ++i) {
    const std::uint64_t at = std::uint64_t{from} + std::uint64_t{i} * kSectorBytes;
    if (at >= contents.size()) break;
    const std::uint32_t sector = FirstSectorOf(cluster) + i;
    const std::size_t take = std::min<std::size_t>(kSectorBytes, contents.size() - at);
    // A sector of the file's own is written only where it changes; the
    // bytes past the end stay as they were (a fresh cluster's are zero).
    if (fresh) {
      std::memset(bytes, 0, kSectorBytes);
    } else if (DriveResult result = device_.ReadSectors(sector, 1, bytes); Failed(result)) {
      return result;
    }
    std::memcpy(before, bytes, kSectorBytes);
    std::memcpy(bytes, contents.data() + at, take);
    if (!fresh && std::memcmp(before, bytes, kSectorBytes) == 0) continue;
    if (DriveResult result = device_.WriteSectors(sector, 1, bytes); Failed(result)) return result;
  }
  return DriveResult::kOk;
}

DriveResult FatVolume::ChangesCluster(std::uint16_t cluster, std::uint32_t from,
                                      const std::vector<std::uint8_t>& contents,
                                      std::uint32_t old_size, bool& changes) {
  changes = false;
  std::uint8_t bytes[kSectorBytes];
  for (std::uint8_t i = 0; i < parameters_.sectors_per_cluster && !changes; ++i) {
    const std::uint64_t at = std::uint64_t{from} + std::uint64_t{i} * kSectorBytes;
    if (at >= contents.size()) break;
    const std::size_t take = std::min<std::size_t>(kSectorBytes, contents.size() - at);
    if (at + take > old_size) {  // bytes the file did not have
      changes = true;
      break;
    }
    if (DriveResult result = device_.ReadSectors(FirstSectorOf(cluster) + i, 1, bytes);
        Failed(result)) {
      return result;
    }
    changes = std::memcmp(bytes, contents.data() + at, take) != 0;
  }
  return DriveResult::kOk;
}

DriveResult FatVolume::PlanCopies(const std::vector<std::uint16_t>& old_chain, std::size_t needed,
                                  const std::vector<std::uint8_t>& contents,
                                  std::uint32_t old_size, ChainPlan& plan) {
  const std::size_t kept = std::min(needed, old_chain.size());
  for (std::size_t i = plan.shared; i < kept; ++i) {
    // The chain's new end or a link to an added cluster is a change too.
    bool changes = (i + 1 == needed && needed < old_chain.size()) ||
                   (i + 1 == old_chain.size() && needed > old_chain.size());
    if (!changes) {
      if (DriveResult result =
              ChangesCluster(old_chain[i], static_cast<std::uint32_t>(i) * cluster_bytes_,
                             contents, old_size, changes);
          Failed(result)) {
        return result;
      }
    }
    if (changes) plan.copied_to = i + 1;
  }
  return DriveResult::kOk;
}

DriveResult FatVolume::TakeChain(Fat& fat, const std::vector<std::uint16_t>& old_chain,
                                 std::size_t needed, const ChainPlan& plan,
                                 std::vector<std::uint16_t>& chain) {
  std::size_t fresh_count = 0;
  for (std::size_t i = 0; i < needed; ++i) fresh_count += plan.Fresh(i) ? 1 : 0;
  std::vector<std::uint16_t> fresh;
  if (DriveResult result = TakeFree(fat, static_cast<std::uint32_t>(fresh_count), fresh);
      Failed(result)) {
    // callers keep within the free space
    return result == DriveResult::kDiskFull ? DriveResult::kIoError : result;
  }
  chain.clear();
  std::size_t next_fresh = 0;
  for (std::size_t i = 0; i < needed; ++i) {
    chain.push_back(plan.Fresh(i) ? fresh[next_fresh++] : old_chain[i]);
  }
  return DriveResult::kOk;
}

DriveResult FatVolume::WriteChain(const std::vector<std::uint16_t>& chain, const ChainPlan& plan,
                                  const std::vector<std::uint8_t>& contents) {
  for (std::size_t i = 0; i < chain.size(); ++i) {
    if (plan.Shared(i)) continue;
    if (DriveResult result = WriteCluster(chain[i], static_cast<std::uint32_t>(i) * cluster_bytes_,
                                          contents, plan.Fresh(i));
        Failed(result)) {
      return result;
    }
  }
  return DriveResult::kOk;
}

DriveResult FatVolume::LinkChain(Fat& fat, const std::vector<std::uint16_t>& chain,
                                 const ChainPlan& plan) {
  for (std::size_t i = 0; i < chain.size(); ++i) {
    if (plan.Shared(i)) continue;
    const bool last = i + 1 == chain.size();
    const std::uint16_t link = last ? fat.EndOfChain() : chain[i + 1];
    std::uint16_t now = 0;
    if (DriveResult result = fat.Get(chain[i], now); Failed(result)) return result;
    if (now == link || (last && fat.IsEndOfChain(now))) continue;
    if (DriveResult result = fat.Set(chain[i], link); Failed(result)) return result;
  }
  return DriveResult::kOk;
}

DriveResult FatVolume::CommitFile(FatEntry& entry, const std::vector<std::uint8_t>& contents) {
  named_.clear();
  std::vector<std::uint16_t> old_chain;
  if (DriveResult result = FileChain(entry, old_chain); Failed(result)) return result;
  const auto size = static_cast<std::uint32_t>(contents.size());
  const auto old_size = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(entry.size, std::uint64_t{old_chain.size()} * cluster_bytes_));
  const std::size_t needed = ClustersFor(size);
  // As DOS writes a file: in its own clusters, the chain cut or grown at
  // its end. The clusters from the first that another entry reaches are
  // that entry's too: they are never freed nor changed. Where the new
  // contents, or the chain's new end, fall into them, the file gets copies
  // of its own of those clusters up to the last that changes, and its chain
  // joins the shared one after it.
  const std::size_t shared = FirstShared(old_chain);
  ChainPlan plan{shared, shared, old_chain.size()};
  if (DriveResult result = PlanCopies(old_chain, needed, contents, old_size, plan);
      Failed(result)) {
    return result;
  }
  Fat fat(*this);
  std::vector<std::uint16_t> chain;
  if (DriveResult result = TakeChain(fat, old_chain, needed, plan, chain); Failed(result)) {
    return result;
  }
  if (DriveResult result = WriteChain(chain, plan, contents); Failed(result)) return result;
  if (DriveResult result = LinkChain(fat, chain, plan); Failed(result)) return result;
  // The file's own clusters past its new end are freed.
  const std::size_t own_end = std::min(shared, old_chain.size());
  for (std::size_t i = needed; i < own_end; ++i) {
    if (DriveResult result = fat.Set(old_chain[i], 0); Failed(result)) return result;
  }
  if (DriveResult result = fat.Store(); Failed(result)) return result;
  for (std::size_t i = needed; i < own_end; ++i) reached_[old_chain[i]] = 0;
  for (std::uint16_t cluster : chain) {
    if (reached_[cluster] == 0) reached_[cluster] = kReachedSinceCheck;
  }
  if (chain.empty()) {
    held_.erase(PlaceKey(entry.place));
  } else {
    held_[PlaceKey(entry.place)] = static_cast<std::uint32_t>(chain.size());
  }
  // The entry as DOS leaves it at a close after a write: its size, time,
  // archive bit, and its start cluster when that changed (the file had
  // none, has none now, or its first cluster was shared).
  entry.cluster = chain.empty() ? 0 : chain.front();
  entry.size = size;
  entry.attribute = static_cast<std::uint8_t>(entry.attribute | dos_attr::kArchive);
  StampNow(entry);
  return WriteEntry(entry);
}

DriveResult FatVolume::MarkDeleted(const FatEntry& entry) {
  std::vector<std::uint32_t> sectors;
  if (DriveResult result = DirectorySectors(entry.place.directory, sectors); Failed(result)) {
    return result;
  }
  auto at = std::find(sectors.begin(), sectors.end(), entry.place.sector);
  if (at == sectors.end()) return DriveResult::kIoError;
  // The entry, then backwards its long-name parts: they carry the checksum
  // of its 8.3 name.
  std::uint8_t checksum = 0;
  for (std::uint8_t c : entry.name) {
    checksum = static_cast<std::uint8_t>(((checksum & 1) << 7) + (checksum >> 1) + c);
  }
  std::uint8_t bytes[kSectorBytes];
  int index = entry.place.index;
  bool more = true;
  for (auto sector = at; more; --sector) {
    if (DriveResult result = device_.ReadSectors(*sector, 1, bytes); Failed(result)) return result;
    bool changed = false;
    for (; index >= 0; --index) {
      std::uint8_t* raw = bytes + index * kDirectoryEntryBytes;
      bool own = sector == at && index == entry.place.index;
      if (!own && !(IsLongNameEntry(raw) && raw[0] != kDeletedMark && raw[13] == checksum)) {
        more = false;
        break;
      }
      raw[0] = kDeletedMark;
      changed = true;
    }
    if (changed) {
      if (DriveResult result = device_.WriteSectors(*sector, 1, bytes); Failed(result)) {
        return result;
      }
    }
    if (sector == sectors.begin()) break;
    index = kEntriesPerSector - 1;
  }
  return DriveResult::kOk;
}

DriveResult FatVolume::Delete(const FatEntry& entry) {
  named_.clear();
  std::vector<std::uint16_t> clusters;
  if (DriveResult result = FileChain(entry, clusters); Failed(result)) return result;
  if (DriveResult result = MarkDeleted(entry); Failed(result)) return result;
  Fat fat(*this);
  // Only the clusters no other entry reaches are freed.
  for (std::size_t i = 0; i < FirstShared(clusters); ++i) {
    if (DriveResult result = fat.Set(clusters[i], 0); Failed(result)) return result;
    reached_[clusters[i]] = 0;
  }
  held_.erase(PlaceKey(entry.place));
  return fat.Store();
}

DriveResult FatVolume::SetAttribute(FatEntry& entry, std::uint8_t attribute) {
  named_.clear();
  entry.attribute = attribute;
  std::uint8_t bytes[kSectorBytes];
  if (DriveResult result = device_.ReadSectors(entry.place.sector, 1, bytes); Failed(result)) {
    return result;
  }
  bytes[entry.place.index * kDirectoryEntryBytes + 11] = attribute;
  return device_.WriteSectors(entry.place.sector, 1, bytes);
}

}  // namespace zub::host
