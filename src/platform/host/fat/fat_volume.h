// A FAT12/FAT16 file system over a device of 512-byte sectors: the boot
// sector's parameters, the file allocation tables, the root directory and
// subdirectories, and the files in their cluster chains.
//
// Every change is written through to the device by the operation that makes
// it; file contents are handed over whole (CommitFile), so a caller that keeps
// a written file in memory until it is closed writes its sectors only then.
//
// The volume trusts nothing it reads. Its directory tree is checked once at
// mount (CheckTree), in one pass over the directories: every cluster belongs
// to the chain that reached it first, and a chain ends at its last good
// cluster (before a loop, a cluster outside the volume, a free or bad mark,
// or a cluster another chain holds). An entry is not shown when its name is
// not a DOS name, or when it is a directory whose first cluster another
// entry holds (its own directory, an ancestor, or any other); a file's size
// is bounded by its chain. Nothing is repaired on the device: a damaged
// volume reads as far as it is sound, and only the program's own writes
// change it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/host/dos_names.h"

namespace zub::host {

inline constexpr std::uint16_t kSectorBytes = 512;

// Where the sectors come from. Each call answers 0 or a DOS error code.
class SectorDevice {
 public:
  virtual ~SectorDevice() = default;
  virtual std::uint16_t ReadSectors(std::uint32_t sector, std::uint16_t count,
                                    std::uint8_t* data) = 0;
  virtual std::uint16_t WriteSectors(std::uint32_t sector, std::uint16_t count,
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
  std::uint8_t name[11] = {};  // DOS form: 8 + 3 characters, blank-padded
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
  // Answers 0 or a DOS error code.
  std::uint16_t List(FatDirectory directory, const std::function<bool(const FatEntry&)>& visit);
  // Looks up one name (DOS form) in a directory; found is false when absent.
  std::uint16_t Find(FatDirectory directory, const FcbName& name, FatEntry& entry, bool& found);

  // Reads count bytes of a file from offset (the caller keeps them within
  // the file's size).
  std::uint16_t ReadFile(const FatEntry& entry, std::uint32_t offset, std::uint32_t count,
                         std::uint8_t* data);
  // Clusters a file of this many bytes takes.
  std::uint32_t ClustersFor(std::uint32_t bytes) const;
  // Clusters no file uses.
  std::uint16_t CountFreeClusters(std::uint32_t& free);

  // Makes a new empty file; fails with access denied when the root
  // directory is full (a subdirectory grows by a cluster).
  std::uint16_t Create(FatDirectory directory, const FcbName& name, std::uint8_t attribute,
                       FatEntry& entry);
  // Gives a file new contents: its chain is cut or grown to fit, the data,
  // both FAT copies and the entry (size, time, archive bit) are written.
  std::uint16_t CommitFile(FatEntry& entry, const std::vector<std::uint8_t>& contents);
  // Marks the entry deleted (E5h) with the long-name parts just before it
  // that belong to it, and frees its chain.
  std::uint16_t Delete(const FatEntry& entry);
  // Rewrites the entry's attribute byte (nothing else of the entry).
  std::uint16_t SetAttribute(FatEntry& entry, std::uint8_t attribute);

 private:
  class Fat;
  FatVolume(SectorDevice& device, const BootParameters& parameters);

  std::uint32_t FirstSectorOf(std::uint16_t cluster) const;
  bool ValidCluster(std::uint32_t cluster) const;
  // Who holds a cluster: 1 + the place key of the entry whose chain it is
  // in, 0 for none.
  static std::uint32_t PlaceKey(const EntryPlace& place) {
    return place.sector * 16u + place.index + 1u;
  }
  std::uint32_t DirectoryKey(FatDirectory directory) const;
  // Whether a listed entry is shown, and its size bounded by its chain.
  bool Shown(const FatEntry& entry) const;
  std::uint32_t BoundedSize(const FatEntry& entry) const;
  // The device sectors of a directory, in order.
  std::uint16_t DirectorySectors(FatDirectory directory, std::vector<std::uint32_t>& sectors);
  // Hands every 32-byte slot of a directory, in order and with its place,
  // to visit until it answers false.
  std::uint16_t ForEachSlot(
      FatDirectory directory,
      const std::function<bool(const std::uint8_t* raw, const EntryPlace& place)>& visit);
  // The clusters of the chain from first that the holder key holds, up to
  // its last good one.
  std::uint16_t Chain(std::uint16_t first, std::uint32_t key, std::vector<std::uint16_t>& clusters);
  std::uint16_t FileChain(const FatEntry& entry, std::vector<std::uint16_t>& clusters) {
    return Chain(entry.cluster, PlaceKey(entry.place), clusters);
  }
  // Gives the clusters of the chain from first that no one holds yet to
  // key, up to the first one held already; answers how many it gave.
  std::uint32_t Claim(Fat& fat, std::uint16_t first, std::uint32_t key);
  // The link a cluster of a chain holds; an error when it is no link.
  std::uint16_t LinkOf(Fat& fat, std::uint32_t cluster, std::uint16_t& next) const;
  // The check of one entry in use: its chain claimed, a directory queued.
  void CheckEntry(Fat& fat, const FatEntry& entry, std::vector<std::uint16_t>& directories);
  // Records that the entry at key now holds clusters (first to last).
  void Hold(std::uint32_t key, const std::vector<std::uint16_t>& clusters);
  void Release(std::uint32_t key, const std::vector<std::uint16_t>& clusters);
  // Adds free clusters to chain (linked in fat, not stored) until it has
  // count; kDiskFull when the volume has too few.
  std::uint16_t TakeFree(Fat& fat, std::uint32_t count, std::vector<std::uint16_t>& chain);
  std::uint16_t WriteContents(const std::vector<std::uint16_t>& chain,
                              const std::vector<std::uint8_t>& contents);
  // Writes the entry with its new first cluster, size, time and archive bit.
  std::uint16_t PointEntryAt(FatEntry& entry, const std::vector<std::uint16_t>& chain,
                             std::uint32_t size);
  std::uint16_t WriteEntry(const FatEntry& entry);
  std::uint16_t MarkDeleted(const FatEntry& entry);
  std::uint16_t FreeSlot(FatDirectory directory, EntryPlace& place);
  std::uint16_t ZeroCluster(std::uint16_t cluster);

  SectorDevice& device_;
  BootParameters parameters_;
  std::uint32_t fat_start_ = 0;
  std::uint32_t root_start_ = 0;
  std::uint32_t root_sectors_ = 0;
  std::uint32_t data_start_ = 0;
  std::uint32_t cluster_count_ = 0;
  std::uint32_t cluster_bytes_ = 0;
  bool fat16_ = false;
  std::vector<std::uint32_t> holder_;  // per cluster, see PlaceKey
  std::vector<std::uint32_t> seen_;    // per cluster: the chain walk that last passed it
  std::uint32_t walk_ = 0;
  std::unordered_map<std::uint32_t, std::uint32_t> held_;  // place key -> clusters it holds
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
bool IsDosEntryName(const std::uint8_t name[11], bool in_subdirectory);

// "NAME.EXT" from the 11-character DOS form of an entry.
std::string FromDirectoryName(const std::uint8_t name[11]);

}  // namespace zub::host
