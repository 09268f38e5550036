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
// folder, dangling links and the marked temporary files of a run are not
// shown; any other file is, whatever its name.
//
// Attributes: read-only is a missing owner-write permission (setting it
// clears every write permission, clearing it gives the owner write back).
// Hidden, system and archive live in the extended attribute user.DOSATTRIB
// as the text "0x" and two hex digits of those bits; where the file system
// has no extended attributes they are kept in memory for the run. A file
// without the attribute has archive set, a directory nothing; a name
// starting with '.' is always hidden.
//
// Reading ahead: worker threads walk the tree below the directory the
// program lists, as the program walks it (folder_walkahead.h): they read
// the listings to come and, while the program opens files for reading,
// open the files of 400 bytes or more to come and read their first bytes.
// Every change made through the drive, and every wait of the program for
// the user, drops what was read ahead; a listing kept from an earlier walk
// is used only while the directory's status is still the one it was read
// with.
//
// Host paths: every path below the folder is opened through a handle of
// the folder without following any link (folder_root.h), reads and writes
// alike, so a directory swapped for a link during a run fails like a
// missing one.
//
// Listings are kept while the program is in or near their directory: a
// directory is read again when its own status (inode, modification and
// change time) differs from when it was read, when the drive changed
// something in it, or when it was let go (the drive holds the folders on
// the way to the one it loaded last and a few others; the read-ahead what
// lies ahead of the program), so that memory follows the depth of the
// tree, not its size.
//
// Writing: a file opened for writing is read where it is until the first
// change, which copies it into a temporary file beside it (temporary_file.h:
// nameless and marked, its holes kept); every change goes to the copy, and
// a committing close gives the copy the original's owner, group,
// permissions and user.DOSATTRIB and renames it over the original in one
// step. Nothing of the file is held in memory. If the program stops before
// the close the original is untouched; a copy left by a kill during the
// rename itself carries the mark, is never shown, and is removed when its
// directory is next read by a run on a writable mount once its process is
// gone. Not opened for writing: a file with other names (replacing one
// would leave the others as they were), one whose owner and group the copy
// could not be given, and one of 4 GiB or more, which DOS cannot describe
// (that one is not opened at all).
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/host/dos_drive.h"
#include "platform/host/folder_listing.h"
#include "platform/host/folder_root.h"
#include "platform/host/folder_walkahead.h"

namespace zub::host {

class FolderDrive final : public DosDrive {
 public:
  // Null with a one-line message when the folder cannot be used.
  static std::unique_ptr<FolderDrive> Open(const std::string& folder, bool read_only,
                                           const ReadAheadSettings& read_ahead,
                                           std::string& error);

  DriveResult List(const DosPath& dir, std::shared_ptr<const DirectoryListing>& listing) override;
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
  DriveResult Allocation(DriveAllocation& allocation) override;
  std::string HostPathOf(const DosPath& path) override;
  void Rest() override { walk_.Stop(); }
  void ForgetReadAhead() override;
  DriveResult Probe() override;
  // A host folder the user may not open or read fails here.
  DriveResult CanList(const DosPath& dir) override;

 private:
  struct Folder {
    std::string real;                          // real host path of the directory
    std::shared_ptr<const FolderChain> chain;  // from the root down to it
    std::shared_ptr<const FolderListing> listing;  // null until read
    std::size_t named_last = 0;  // the index of the item of listing named last
    // Listed for a search since the program last waited for the user: it
    // can be listed (the program comes back up to it).
    bool listed = false;
    // Its listing was taken from the walk ahead when the program was about
    // to enter it, for the search it starts there.
    bool taken_for_search = false;
  };

  FolderDrive(std::string root, bool read_only, const ReadAheadSettings& read_ahead);
  // Read-only (the permissions) and the kept bits of the host object open
  // as fd.
  DriveResult ChangeAttributes(int fd, const std::string& host, std::uint8_t attributes);
  void KeepAttributes(int fd, const std::string& host, std::uint8_t bits);
  // Whether the file at target (status st) may be opened for writing.
  DriveResult MayReplace(const std::string& target, const struct stat& st);
  // The folder of a DOS directory, read; fresh = for a new search (the
  // listing the walk read ahead, or read now, and the walk goes on from
  // there).
  DriveResult Load(const DosPath& dir, bool fresh, Folder*& folder);
  DriveResult ReadFolder(Folder& folder);
  // The item of a DOS path (not the root) and the folder holding it.
  DriveResult Find(const DosPath& path, Folder*& folder, const FolderItem*& item);
  // The folder of a subdirectory, not read yet.
  static Folder FolderBelow(const Folder& parent, const FolderItem& item);
  // Adds a folder to those held (letting go of others, as below).
  std::unordered_map<std::string, Folder>::iterator AddFolder(const std::string& key,
                                                               Folder folder);
  // Lets go of the folders off the way to the folder key once more than
  // kFoldersHeld are held: a walk keeps what lies on its way, not all it
  // has seen.
  void LetGoOfFoldersAwayFrom(const std::string& key);
  static constexpr std::size_t kFoldersHeld = 64;
  // A copy of the folder's listing to change (the kept one is shared).
  static FolderListing& Changing(Folder& folder);
  // After a write: the folders holding the host file are read again.
  void ForgetFoldersHolding(const std::string& host);
  // kIoError when the drive's folder itself is gone, else the given result.
  DriveResult MissingOr(DriveResult result) const;

  std::string root_;
  FolderRoot folder_root_;  // every host path below root_ is opened through it
  bool read_only_;
  AttributeMemory memory_;
  ListingContext context_;
  std::unordered_map<std::string, Folder> folders_;  // by joined DOS path
  // The folder loaded last, which the next lookups are nearly always in.
  DosPath last_dir_;
  Folder* last_folder_ = nullptr;
  // The item found last (a file is looked up to be checked, then opened),
  // in the folder loaded last; good while that folder still has the
  // listing, which this keeps.
  DosPath found_path_;
  Folder* found_folder_ = nullptr;
  std::shared_ptr<const FolderListing> found_in_;
  const FolderItem* found_ = nullptr;
  FolderWalkAhead walk_;
};

}  // namespace zub::host
