// A FAT12/FAT16 file system over a device of 512-byte sectors: the boot
// sector's parameters, the file allocation tables, the root directory and
// subdirectories, and the files in their cluster chains.
//
// Every change is written through to the device by the operation that makes
// it; file contents are handed over whole (CommitFile), so a caller that keeps
// a written file in memory until it is closed writes its sectors only then.
// A file is written as DOS writes it: in the clusters it has, its chain cut
// or grown at the end. Clusters that another entry's chain also reaches
// (cross-linked files) are never freed nor written: where a change falls
// into them the file gets copies of its own.
//
// The volume trusts nothing it reads. Its directory tree is checked once at
// mount (CheckTree), in one pass over the directories, linear in entries
// and clusters. Every entry reads its own chain as DOS does, shared clusters
// included; a chain ends at its last good cluster (before a loop, a cluster
// outside the volume, a free, bad or reserved mark), and a file is no
// larger than its chain. A directory is read by the one entry that claims
// its first cluster, its chain ending before a cluster another directory
// holds. An entry is not shown when its name is not a DOS name (a label:
// when it holds a character DOS keeps out of names, or lies outside the
// root), or when it is a directory whose first cluster another directory
// entry claimed (its own directory, an ancestor, or any other). Nothing is
// repaired on the device: a damaged volume reads as far as it is sound, and
// only the program's own writes change it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/host/dos_drive.h"
#include "platform/host/dos_names.h"
#include "platform/host/limits.h"

namespace zub::host {

// Where the sectors come from.
class SectorDevice {
 public:
  virtual ~SectorDevice() = default;
  virtual DriveResult ReadSectors(std::uint32_t sector, std::uint16_t count,
                                  std::uint8_t* data) = 0;
  virtual DriveResult WriteSectors(std::uint32_t sector, std::uint16_t count,
                                   const std::uint8_t* data) = 0;
};

// The BIOS parameter block of a DOS boot sector, as far as DOS uses it.
struct BootParameters {
  std::uint16_t bytes_per_sector = 0;
  std::uint8_t sectors_per_cluster = 0;
  std::uint16_t reserved_sectors = 0;
  std::uint8_t fat_count = 0;
  std::uint16_t root_entries = 0;
  std::uint32_t total_sectors = 0;
  std::uint8_t media = 0;
  std::uint16_t sectors_per_fat = 0;
  std::uint16_t sectors_per_track = 0;
  std::uint16_t heads = 0;
  std::uint32_t hidden_sectors = 0;
};

// Why a boot sector does not describe a FAT12/FAT16 volume.
enum class FatStatus {
  kOk,
  kNotBytesPerSector512,
  kBadSectorsPerCluster,
  kNoReservedSectors,
  kBadFatCount,
  kNoRootEntries,
  kNoTotalSectors,
  kBadMediaByte,
  kNoFatSectors,
  kNoDataArea,
  kTooManyClusters,
  kFatTooShort,
};

const char* FatStatusText(FatStatus status);

// Reads the parameters out of a boot sector and checks that they describe
// a FAT12 or FAT16 volume.
FatStatus ParseBootSector(const std::uint8_t* sector, BootParameters& parameters);
FatStatus CheckBootParameters(const BootParameters& parameters);

// A directory: the root (cluster 0) or a subdirectory by its first cluster.
struct FatDirectory {
  std::uint16_t cluster = 0;
};

// Where a directory entry lies on the device.
struct EntryPlace {
  FatDirectory directory;
  std::uint32_t sector = 0;
  std::uint16_t index = 0;  // entry number within the sector (0-15)
};

// One directory entry as DOS stores it.
struct FatEntry {
  std::uint8_t name[kFcbNameBytes] = {};  // DOS form: 8 + 3 characters, blank-padded
  std::uint8_t attribute = 0;
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  std::uint16_t cluster = 0;
  std::uint32_t size = 0;
  EntryPlace place;
};

class FatVolume {
 public:
  // Mounts the volume described by parameters on device (already checked by
  // CheckBootParameters); the device outlives the volume.
  static std::unique_ptr<FatVolume> Mount(SectorDevice& device, const BootParameters& parameters);

  std::uint32_t cluster_bytes() const { return cluster_bytes_; }
  std::uint8_t sectors_per_cluster() const { return parameters_.sectors_per_cluster; }
  // The data clusters: numbered 2 up to cluster_count() + 1.
  std::uint32_t cluster_count() const { return cluster_count_; }

  // Checks the directory tree again from the device: after sectors were
  // written past the volume's own operations (absolute disk writes).
  void CheckTree();

  // Calls visit for every entry in use, in the directory's order: long-name
  // entries (attribute 0Fh) are passed over. visit returns false to stop.
  DriveResult List(FatDirectory directory, const std::function<bool(const FatEntry&)>& visit);
  // Looks up one name (DOS form) in a directory; found is false when absent.
  DriveResult Find(FatDirectory directory, const FcbName& name, FatEntry& entry, bool& found);

  // Reads count bytes of a file from offset (the caller keeps them within
  // the file's size), clusters that follow each other on the device in one
  // read.
  DriveResult ReadFile(const FatEntry& entry, std::uint32_t offset, std::uint32_t count,
                       std::uint8_t* data);
  // Whether a sector is one of the volume's tables or directories: the
  // system area, or a cluster a directory holds.
  bool HoldsTables(std::uint32_t sector) const;
  // Whether the chain of an entry in use reaches the cluster.
  bool EntryReaches(std::uint32_t cluster) const {
    return ValidCluster(cluster) && reached_[cluster] != 0;
  }
  // Clusters a file of this many bytes takes.
  std::uint32_t ClustersFor(std::uint32_t bytes) const;
  // Clusters no file uses.
  DriveResult CountFreeClusters(std::uint32_t& free);

  // Makes a new empty file; kAccessDenied when the root directory is
  // full (a subdirectory grows by a cluster).
  DriveResult Create(FatDirectory directory, const FcbName& name, std::uint8_t attribute,
                     FatEntry& entry);
  // Gives a file new contents in place: the sectors that change, its chain
  // cut (freeing what no other entry reaches) or grown, both FAT copies and
  // the entry (size, time, archive bit; the start cluster when the file had
  // none, has none now, or its first cluster is shared).
  DriveResult CommitFile(FatEntry& entry, const std::vector<std::uint8_t>& contents);
  // Marks the entry deleted (E5h) with the long-name parts just before it
  // that belong to it, and frees the clusters of its chain no other entry
  // reaches.
  DriveResult Delete(const FatEntry& entry);
  // Rewrites the entry's attribute byte (nothing else of the entry).
  DriveResult SetAttribute(FatEntry& entry, std::uint8_t attribute);

 private:
  class Fat;
  FatVolume(SectorDevice& device, const BootParameters& parameters);

  std::uint32_t FirstSectorOf(std::uint16_t cluster) const;
  bool ValidCluster(std::uint32_t cluster) const;
  // Who claims a directory's cluster: 1 + the place key of the entry whose
  // chain it is in, 0 for none.
  static std::uint32_t PlaceKey(const EntryPlace& place) {
    return place.sector * 16u + place.index + 1u;
  }
  static constexpr std::uint32_t kAnyHolder = 0xFFFFFFFFu;
  std::uint32_t DirectoryKey(FatDirectory directory) const;
  // Whether a listed entry is shown, and its size bounded by its chain.
  bool Shown(const FatEntry& entry) const;
  std::uint32_t BoundedSize(const FatEntry& entry) const;
  // The device sectors of a directory, in order.
  DriveResult DirectorySectors(FatDirectory directory, std::vector<std::uint32_t>& sectors);
  // Hands every 32-byte slot of a directory, in order and with its place,
  // to visit until it answers false.
  DriveResult ForEachSlot(
      FatDirectory directory,
      const std::function<bool(const std::uint8_t* raw, const EntryPlace& place)>& visit);
  // The clusters of the chain from first, up to its last good one; with a
  // key, only as far as the directory of that key claims them.
  DriveResult Chain(std::uint16_t first, std::uint32_t key, std::vector<std::uint16_t>& clusters);
  DriveResult FileChain(const FatEntry& entry, std::vector<std::uint16_t>& clusters) {
    return Chain(entry.cluster, kAnyHolder, clusters);
  }
  // The length of the chain from first, each cluster walked once over all
  // entries of a check: a cluster an earlier entry reached gives the rest
  // of the chain's length, and is marked shared.
  std::uint32_t Reach(Fat& fat, std::uint16_t first);
  // Claims the clusters of a directory's chain from first for key, up to
  // one claimed already.
  void Claim(Fat& fat, std::uint16_t first, std::uint32_t key);
  // The link a cluster of a chain holds; an error when it is no link.
  DriveResult LinkOf(Fat& fat, std::uint32_t cluster, std::uint16_t& next) const;
  // The check of one entry in use: its chain measured, a directory queued.
  void CheckEntry(Fat& fat, const FatEntry& entry, std::vector<std::uint16_t>& directories);
  // The index in chain of its first cluster another entry also reaches
  // (chain.size() when none is).
  std::size_t FirstShared(const std::vector<std::uint16_t>& chain) const;
  // Takes count free clusters (each marked an end in fat, not yet linked);
  // kDiskFull when the volume has too few.
  DriveResult TakeFree(Fat& fat, std::uint32_t count, std::vector<std::uint16_t>& chain);
  // Where each cluster of a file's new chain comes from: one of its own
  // kept in place, a fresh copy of a shared one, a shared one it still goes
  // through, or one added past the old end.
  struct ChainPlan {
    std::size_t shared;     // the first index of the old chain another entry reaches
    std::size_t copied_to;  // the shared ones before this index get copies
    std::size_t old_count;
    bool Fresh(std::size_t i) const { return (i >= shared && i < copied_to) || i >= old_count; }
    bool Shared(std::size_t i) const { return i >= shared && !Fresh(i); }
  };
  // Which shared clusters the new contents (or the chain's new end) change.
  DriveResult PlanCopies(const std::vector<std::uint16_t>& old_chain, std::size_t needed,
                         const std::vector<std::uint8_t>& contents, std::uint32_t old_size,
                         ChainPlan& plan);
  // The new chain of needed clusters, the fresh ones taken from the free.
  DriveResult TakeChain(Fat& fat, const std::vector<std::uint16_t>& old_chain, std::size_t needed,
                        const ChainPlan& plan, std::vector<std::uint16_t>& chain);
  // The contents into every cluster of the chain but the shared ones.
  DriveResult WriteChain(const std::vector<std::uint16_t>& chain, const ChainPlan& plan,
                         const std::vector<std::uint8_t>& contents);
  // The links of the chain's clusters but the shared ones, the last an end.
  DriveResult LinkChain(Fat& fat, const std::vector<std::uint16_t>& chain, const ChainPlan& plan);
  // Writes the bytes of contents from from into a cluster: a fresh one
  // whole, one of the file's own only in the sectors that change.
  DriveResult WriteCluster(std::uint16_t cluster, std::uint32_t from,
                           const std::vector<std::uint8_t>& contents, bool fresh);
  // Whether the bytes of contents from from differ from what the cluster
  // holds of a file of old_size bytes.
  DriveResult ChangesCluster(std::uint16_t cluster, std::uint32_t from,
                             const std::vector<std::uint8_t>& contents, std::uint32_t old_size,
                             bool& changes);
  DriveResult WriteEntry(const FatEntry& entry);
  DriveResult MarkDeleted(const FatEntry& entry);
  DriveResult FreeSlot(FatDirectory directory, EntryPlace& place);
  DriveResult ZeroCluster(std::uint16_t cluster);

  SectorDevice& device_;
  BootParameters parameters_;
  std::uint32_t fat_start_ = 0;
  std::uint32_t root_start_ = 0;
  std::uint32_t root_sectors_ = 0;
  std::uint32_t data_start_ = 0;
  std::uint32_t cluster_count_ = 0;
  std::uint32_t cluster_bytes_ = 0;
  bool fat16_ = false;
  std::vector<std::uint32_t> holder_;  // per cluster: the directory claiming it, see PlaceKey
  std::vector<std::uint32_t> seen_;    // per cluster: the chain walk that last passed it
  std::uint32_t walk_ = 0;
  // Of the check: per cluster the entry walk that first reached it, the
  // length of the chain from it, and whether a second entry reaches it.
  std::vector<std::uint32_t> reached_;
  std::vector<std::uint32_t> length_;
  std::vector<std::uint8_t> shared_;
  std::uint32_t reach_walk_ = 0;
  static constexpr std::uint32_t kReachedSinceCheck = 0xFFFFFFFFu;
  std::unordered_map<std::uint32_t, std::uint32_t> held_;  // place key -> clusters of its chain
  // The entries of the last directories looked in, by their 11-byte names,
  // so that finding every file of a directory in turn reads it once; all
  // dropped at every change.
  using Names = std::unordered_map<std::string, FatEntry>;
  static constexpr std::size_t kNamedDirectories = 8;
  std::unordered_map<std::uint16_t, Names> named_;
};

// Whether the 11 bytes of a directory entry's name are a name DOS could
// have written: no control bytes, no blank inside, none of the characters
// DOS keeps out of names; "." and ".." only where allowed (in_subdirectory).
bool IsDosEntryName(const std::uint8_t name[kFcbNameBytes], bool in_subdirectory);

// "NAME.EXT" from the 11-character DOS form of an entry.
std::string FromDirectoryName(const std::uint8_t name[kFcbNameBytes]);

}  // namespace zub::host
