// One drive behind the host DOS services: the kinds (a host folder, a FAT
// disk image) implement this interface, and the common DOS layer in
// host_dos.cpp does everything else (current directories, searches, handles,
// error codes, the mount's write protection).
//
// Paths are canonical DOS paths: a list of components, each an upper-case
// 8.3 name exactly as the drive lists it ("GAMES", "LONGNA~1.EXE"); the
// root has none. The DOS layer never passes "." or "..".
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/limits.h"

namespace zub::host {

class BiosDiskBus;
class DosDrive;

// The worker threads of a folder drive's read-ahead: by default one fewer
// than the machine has processors (1 to 8).
struct ReadAheadSettings {
  unsigned workers = 0;
};

// One drive letter and the host source behind it.
struct DriveMount {
  char letter = 'C';
  std::string source;  // a host folder or a disk image
  bool read_only = false;
  BiosDiskBus* bios = nullptr;  // the machine's BIOS disks, for image drives
  ReadAheadSettings read_ahead = {};  // for folder drives
  // A drive a test builds in place of source (the launcher never sets it):
  // each machine on the mount opens one.
  std::function<std::unique_ptr<DosDrive>()> open = {};
};

// A canonical DOS path, held as DOS shows it: the components joined with
// backslashes ("GAMES\OLD"), nothing for the root. So a path is one string
// to compare, copy or key a directory by.
class DosPath {
 public:
  DosPath() = default;
  // From its components, root first.
  DosPath(std::initializer_list<std::string_view> components) {  // NOLINT: a path literal
    for (std::string_view component : components) Push(component);
  }

  bool IsRoot() const { return joined_.empty(); }
  // The components joined with backslashes.
  const std::string& Joined() const { return joined_; }
  std::vector<std::string_view> Components() const {
    std::vector<std::string_view> components;
    for (std::size_t start = 0; start < joined_.size();) {
      const std::size_t end = std::min(joined_.find('\\', start), joined_.size());
      components.push_back(std::string_view(joined_).substr(start, end - start));
      start = end + 1;
    }
    return components;
  }
  // The last component, and the joined path of the directory holding it
  // (both empty for the root).
  std::string_view Name() const { return std::string_view(joined_).substr(name_start_); }
  std::string_view ParentJoined() const {
    return std::string_view(joined_).substr(0, SeparatorBeforeName());
  }
  DosPath Parent() const {
    DosPath parent = *this;
    parent.Pop();
    return parent;
  }

  void Push(std::string_view component) {
    if (!joined_.empty()) {
      joined_.push_back('\\');
      name_start_ = joined_.size();
    }
    joined_.append(component);
  }
  // Drops the last component (not of the root).
  void Pop() {
    joined_.resize(SeparatorBeforeName());
    const std::size_t separator = joined_.rfind('\\');
    name_start_ = separator == std::string::npos ? 0 : separator + 1;
  }

  friend bool operator==(const DosPath& a, const DosPath& b) { return a.joined_ == b.joined_; }

 private:
  std::size_t SeparatorBeforeName() const { return name_start_ == 0 ? 0 : name_start_ - 1; }

  std::string joined_;
  std::size_t name_start_ = 0;  // where the last component begins in joined_
};

// Whether the directory with the joined DOS path dir lies on the way to (or
// is) the one with the joined path to; the root lies on the way to all.
inline bool IsOnTheWay(std::string_view dir, std::string_view to) {
  return dir.empty() || dir == to ||
         (to.size() > dir.size() && to.starts_with(dir) && to[dir.size()] == '\\');
}

// How a drive call ended. kIoError is "the source vanished or cannot be
// read" and is distinct from kNotFound.
enum class DriveResult : std::uint8_t {
  kOk,
  kNotFound,       // the last component does not exist
  kPathNotFound,   // a directory on the way does not exist (or is a file)
  kAccessDenied,   // exists but may not be opened / changed this way
  kWriteProtect,   // the medium cannot be written
  kDiskFull,       // no room to write
  kIoError,        // source vanished or unreadable
  kNotSupported,   // the drive kind has no such service (sectors of a folder)
  kTooLarge,       // a file larger than DOS can describe (4 GiB and more)
  kOtherNames,     // a file with other names (hard links), which is not changed
};

inline bool Failed(DriveResult result) { return result != DriveResult::kOk; }

// The clusters of a drive as DOS counts them (function 36h), numbered from
// 2 up to total_clusters + 1.
struct DriveAllocation {
  std::uint16_t bytes_per_sector = kSectorBytes;  // every drive's
  std::uint8_t sectors_per_cluster = 0;
  std::uint32_t total_clusters = 0;
  std::uint32_t free_clusters = 0;
};

// One directory entry as DOS shows it.
struct DosDirEntry {
  std::string name;           // 8.3 form "NAME.EXT", "NAME", ".", ".." or the label
  std::uint8_t attribute = 0;  // dos_attr bits
  std::uint32_t size = 0;
  std::uint16_t time = 0;     // DOS packed time (h<<11 | m<<5 | s/2)
  std::uint16_t date = 0;     // DOS packed date ((y-1980)<<9 | m<<5 | d)
};

// The entries of a directory as a drive read them, in the directory's own
// order. A drive never changes a listing it handed out (a change of the
// directory makes a new one), so the listing is read in place while held.
class DirectoryListing {
 public:
  virtual ~DirectoryListing() = default;
  virtual std::size_t EntryCount() const = 0;
  virtual const DosDirEntry& EntryAt(std::size_t index) const = 0;
};

// A listing that is a list of entries of its own.
class EntryList final : public DirectoryListing {
 public:
  std::size_t EntryCount() const override { return entries.size(); }
  const DosDirEntry& EntryAt(std::size_t index) const override { return entries[index]; }

  std::vector<DosDirEntry> entries;
};

// An open file of a drive. Offsets are bytes from the start. A file opened
// for writing is changed on the medium as a whole at Close(true) and not at
// all otherwise (Close(false), or the object destroyed without a Close).
class DriveFile {
 public:
  virtual ~DriveFile() = default;
  // Current size, including writes not yet committed.
  virtual std::uint32_t Size() const = 0;
  // Reads up to count bytes at offset; got is what was read (0 at or past
  // the end).
  virtual DriveResult ReadAt(std::uint32_t offset, std::uint8_t* dst, std::uint32_t count,
                             std::uint32_t& got) = 0;
  // The bytes of the file the drive holds in memory at offset, if any: a
  // run from start of length bytes (none past the end of the file), valid
  // while the file stays open and unchanged. Null when offset is not held.
  virtual const std::uint8_t* Resident(std::uint32_t offset, std::uint32_t& start,
                                       std::uint32_t& length) {
    (void)offset;
    (void)start;
    (void)length;
    return nullptr;
  }
  // Writes count bytes at offset; a gap past the end is filled with zeros.
  // Only on files opened for writing.
  virtual DriveResult WriteAt(std::uint32_t offset, const std::uint8_t* src,
                              std::uint32_t count) = 0;
  // Sets the size: cuts the file or extends it with zeros.
  virtual DriveResult Resize(std::uint32_t size) = 0;
  // Ends the use of the file: commit = true makes the writes the file's new
  // content (one step), false drops them. Read-only files ignore commit.
  virtual DriveResult Close(bool commit) = 0;
};

class DosDrive {
 public:
  virtual ~DosDrive() = default;

  // The entries of a directory in the directory's own order: "." and ".."
  // first in a subdirectory, the volume label (attribute 08h) in the root
  // when the drive has one; listing is set only when it ends kOk.
  // kPathNotFound when dir is not a directory.
  virtual DriveResult List(const DosPath& dir,
                           std::shared_ptr<const DirectoryListing>& listing) = 0;
  // One entry (not the root): kNotFound when the last component is absent,
  // kPathNotFound when a directory on the way is.
  virtual DriveResult Stat(const DosPath& path, DosDirEntry& entry) = 0;
  // Opens a regular file for reading, or for reading and writing. The DOS
  // layer has already refused directories, labels and (for writing)
  // read-only files and write-protected mounts; the drive still answers
  // kAccessDenied for what the source itself does not allow.
  virtual DriveResult Open(const DosPath& path, bool for_writing,
                           std::unique_ptr<DriveFile>& file) = 0;
  // Removes a regular file.
  virtual DriveResult Delete(const DosPath& path) = 0;
  // Sets the attribute byte of a file or directory (read-only, hidden,
  // system, archive; the directory bit is the drive's and is kept).
  virtual DriveResult SetAttributes(const DosPath& path, std::uint8_t attributes) = 0;
  // True when the source cannot be written at all (e.g. an image file
  // without write permission); the mount's own :ro is the DOS layer's.
  virtual bool WriteProtected() const = 0;
  // Absolute logical sectors of 512 bytes (interrupts 25h/26h). Folder
  // drives answer kNotSupported.
  virtual DriveResult ReadSectors(std::uint32_t sector, std::uint16_t count,
                                  std::uint8_t* buffer) = 0;
  virtual DriveResult WriteSectors(std::uint32_t sector, std::uint16_t count,
                                   const std::uint8_t* buffer) = 0;
  // The drive's clusters. A folder drive answers as DOS does for a disk too
  // big to count: the largest volume DOS knows, its free clusters as many
  // as the host's free space fills, up to all of them.
  virtual DriveResult Allocation(DriveAllocation& allocation) = 0;
  // Whether a directory entry's chain reaches the cluster (drives without
  // clusters: never).
  virtual bool EntryReachesCluster(std::uint16_t /*cluster*/) { return false; }
  // The host file or folder a DOS path stands for; empty when there is no
  // such host object (image drives).
  virtual std::string HostPathOf(const DosPath& path) = 0;
  // Makes every change so far lasting on the medium (DOS's disk reset).
  // A folder drive's changes last as they are made.
  virtual void Commit() {}
  // The program has ended: helper threads stop, what was read ahead is
  // dropped, and every change lasts.
  virtual void Rest() {}
  // The program waits for the user: what was read ahead is dropped, as the
  // user may change the medium meanwhile.
  virtual void ForgetReadAhead() {}
  // Whether the medium can be read at all (a folder that still exists, an
  // image whose root directory reads): DOS checks it when the root of a
  // drive is made the current directory.
  virtual DriveResult Probe() {
    std::shared_ptr<const DirectoryListing> listing;
    return List(DosPath(), listing);
  }
  // Whether a subdirectory known to exist can be listed: DOS checks it when
  // it is made the current directory, so that a directory that cannot be
  // read fails there as a missing one does. On an image every directory
  // that exists can be read.
  virtual DriveResult CanList(const DosPath& /*dir*/) { return DriveResult::kOk; }
  // Why a drive that attached can never be read (an image without a volume
  // DOS could read), or empty.
  virtual std::string WhyUnreadable() const { return std::string(); }
};

}  // namespace zub::host
