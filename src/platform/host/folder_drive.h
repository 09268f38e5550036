// A drive over a host folder.
//
// Names: each host name shows under the DOS name alias83.h gives it, and
// every DOS name leads back to its host entry. A subdirectory lists "." and
// ".." first, then its entries in the byte order of their DOS names; the
// root lists no "." / ".." and the drive has no volume label.
//
// What is offered: regular files and directories. FIFOs, sockets and
// devices are left out (and are never opened, so nothing can block).
// Symbolic links are followed only to a target inside the drive's folder;
// they then show as what they point at, except a link to a directory that
// is the directory holding the link or one of the directories on the way
// to it (so a link loop cannot make an endless tree). Links out of the
// folder, dangling links and the temporary files of this drive are not
// shown.
//
// Attributes: read-only is a missing owner-write permission (setting it
// clears every write permission, clearing it gives the owner write back).
// Hidden, system and archive live in the extended attribute user.DOSATTRIB
// as the text "0x" and two hex digits of those bits; where the file system
// has no extended attributes they are kept in memory for the run. A file
// without the attribute has archive set, a directory nothing; a name
// starting with '.' is always hidden. The attribute is read once per inode
// and status change (ctime); changes made through the drive drop what was
// kept of the file.
//
// Reading ahead: while the program opens files for reading, a worker thread
// (folder_readahead.h) opens the files of 400 bytes or more that follow in
// the directory it lists or opens in, and reads their first block. Every
// change made through the drive drops what was read ahead.
//
// The listings of the directories below one the program lists are read
// ahead as well, depth first (folder_readahead.h); a listing read ahead is
// used only while the directory's status is still the one it was read with.
//
// Listings are kept: a directory is read again only when its own status
// (inode, modification and change time) differs from when it was read, or
// when the drive changed something in it.
//
// Writing: a file opened for writing is read into memory, changed there,
// and at a committing close written to a hidden temporary file beside it
// (".~zub<pid>.<n>", same permissions, owner and user.DOSATTRIB) that is
// renamed over the original in one step. If the program stops before the
// close the original is untouched; a temporary file left by a kill during
// the close itself is never shown and is removed when its directory is
// next read by a run on a writable mount once its process is gone.
#pragma once

#include <sys/stat.h>

#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/host/dos_drive.h"
#include "platform/host/folder_readahead.h"

namespace zub::host {

class FolderDrive final : public DosDrive {
 public:
  // Null with a one-line message when the folder cannot be used.
  static std::unique_ptr<FolderDrive> Open(const std::string& folder, bool read_only,
                                           std::string& error);

  DriveResult List(const DosPath& dir, std::vector<DosDirEntry>& entries) override;
  DriveResult Stat(const DosPath& path, DosDirEntry& entry) override;
  DriveResult Open(const DosPath& path, bool for_writing,
                   std::unique_ptr<DriveFile>& file) override;
  DriveResult Delete(const DosPath& path) override;
  DriveResult SetAttributes(const DosPath& path, std::uint8_t attributes) override;
  bool WriteProtected() const override { return false; }
  DriveResult ReadSectors(std::uint32_t sector, std::uint16_t count,
                          std::uint8_t* buffer) override;
  DriveResult WriteSectors(std::uint32_t sector, std::uint16_t count,
                           const std::uint8_t* buffer) override;
  std::string HostPathOf(const DosPath& path) override;
  void Rest() override {
    read_ahead_.Stop();
    list_ahead_.Stop();
  }

 private:
  struct Item {
    DosDirEntry entry;
    std::string entry_path;  // the host directory entry itself
    std::string target;      // what it stands for (the link target for a link)
  };
  // What tells a directory read earlier from one changed since.
  struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    timespec changed{};
    bool operator==(const Stamp& other) const;
  };
  struct Folder {
    std::string real;                // real host path of the directory
    std::vector<std::string> chain;  // real paths from the root down to it
    std::vector<Item> items;         // in listing order
    Stamp stamp;                     // of the directory when it was read
    bool loaded = false;
  };
  // The kept bits of one inode as of its change time.
  struct KeptBits {
    timespec changed{};
    std::uint8_t bits = 0;
  };
  using InodeKey = std::pair<dev_t, ino_t>;
  struct InodeHash {
    std::size_t operator()(const InodeKey& key) const {
      return std::hash<ino_t>()(key.second) ^ (std::hash<dev_t>()(key.first) << 1);
    }
  };

  FolderDrive(std::string root, bool read_only) : root_(std::move(root)), read_only_(read_only) {}
  // The folder of a DOS directory; fresh = read the host directory again.
  DriveResult Load(const DosPath& dir, bool fresh, Folder*& folder);
  static Stamp StampOf(const struct stat& st);
  DriveResult ReadFolder(Folder& folder);
  // Whether the host directory still has the status it had when read.
  static bool Unchanged(const Stamp& stamp, const std::string& dir);
  // The item of a DOS path (not the root) and the folder holding it.
  DriveResult Find(const DosPath& path, Folder*& folder, Item*& item);
  bool MakeItem(const Folder& folder, const RawListing::Entry& raw, Item& item);
  // The hidden, system and archive bits of a host object; read is its
  // user.DOSATTRIB when already read (else it is read here).
  std::uint8_t KeptAttributes(const std::string& host, const struct stat& st,
                              const AttributeRead* read);
  std::uint8_t BitsOf(const std::string& host, bool directory, const AttributeRead& read) const;
  void KeepAttributes(const std::string& host, std::uint8_t bits);
  void ForgetKeptBits(const std::string& host);
  // Hands the read-ahead the files of folder from item first on.
  void PlanFiles(const Folder& folder, std::size_t first);
  // Drops what was read ahead (the drive changed something).
  void ForgetReadAhead();
  // After a write: the folders holding the host file are read again.
  void ForgetFoldersHolding(const std::string& host);
  // kIoError when the drive's folder itself is gone, else the given result.
  DriveResult MissingOr(DriveResult result) const;
  void RemoveStaleTemporary(const std::string& dir, const std::string& name) const;

  std::string root_;
  bool read_only_;
  std::map<std::string, Folder> folders_;                 // by joined DOS path
  std::map<std::string, std::uint8_t> memory_attributes_;  // host path -> H/S/A bits
  std::unordered_map<InodeKey, KeptBits, InodeHash> kept_bits_;
  FolderReadAhead read_ahead_;
  FolderListAhead list_ahead_;
  // Listings since the program last opened a file for reading; reading
  // ahead rests after a few (a walk that only counts opens nothing).
  static constexpr int kListingsBeforeRest = 16;
  int listings_without_open_ = kListingsBeforeRest;
};

}  // namespace zub::host
