// The DOS services of the host machine over the mapped drives.
//
// Behaviour where DOS leaves room:
// - Searches: the state lives in SearchRecord::reserved alone (drive, a
//   directory number of this run, the next entry index, the attribute mask
//   and the pattern in FCB form), so searches may be abandoned or nested.
//   A mask with 08h also returns the volume label; a mask of exactly 08h
//   returns only the label. Hidden, system and directory entries come only
//   when the mask holds their bits; other files always.
// - Listings are cached per directory (the latest 64): FindFirst asks the
//   drive for the directory again (a folder drive answers from its own kept
//   listing while the host directory is unchanged), FindNext goes on in the
//   cached listing (deleted entries are skipped,
//   changed ones show their new attributes and size). A cached listing is
//   the one the drive handed out, read in place, until the program changes
//   one of its entries: from then on it is a copy of its own.
// - Handles 5 to 19 are the program's (0 to 4 are the standard devices,
//   which the program does not use and which answer "invalid handle").
//   Positions are 32-bit and wrap; a position past the end reads nothing.
// - Writing: a write-protected mount (":ro") refuses opening for writing,
//   deleting and attribute changes with error 13h. A file opened for writing
//   is changed on the drive only when it is closed; Terminate closes open
//   files as DOS does, StopOnIoError and any other end drop their writes.
// - A source that vanished or cannot be read gives error 1Fh (general
//   failure).
// - Function 36h: an image drive counts its volume's clusters; a folder
//   drive answers as DOS does for a disk too big to count (64 sectors a
//   cluster, 65524 clusters, free as many as the host's free space fills).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dos.h"
#include "platform/host/dos_drive.h"
#include "platform/host/drive_factory.h"

namespace zub::host {

class HostDos final : public Dos {
 public:
  // Called for the ends of the program; must not return.
  using EndHandler = std::function<void(int exit_code, const char* report)>;

  HostDos(const std::vector<DriveMount>& mounts, std::uint32_t free_memory, EndHandler end);
  ~HostDos() override;

  // Services called so far (the keyboard tells a wait loop from work by it).
  std::uint64_t calls() const { return calls_; }
  // Mapped diskette drives (A: and B:), for the equipment list.
  int diskette_drives() const;
  bool ctrl_break_check() const { return ctrl_break_check_; }
  // The host file or folder a DOS path stands for (relative paths from the
  // current drive and directory); empty for image drives and unknown paths.
  std::string HostPathOf(const PString& dos_path);
  // Where function 52h says the list of lists is (the machine's memory
  // holds it).
  void SetListOfLists(FarAddress address) { list_of_lists_ = address; }
  // Why the drive refused the last open, where the host knows more than
  // DOS's error code tells ("file too large for DOS", "the file has other
  // names"); null when the last open succeeded or gave no such reason.
  const char* LastOpenRefusal() const { return open_refusal_; }
  // Every drive makes its changes so far lasting (a disk reset, the end of
  // a run).
  void CommitDrives();
  // The program has ended: the drives' helper threads stop and their
  // changes last (open files stay as they are).
  void RestDrives();
  // The program waits for the user, who may change the disks meanwhile:
  // what the drives read ahead is dropped.
  void ForgetReadAhead();

  void SelectDisk(std::uint8_t drive) override;
  std::uint8_t CurrentDrive() override;
  DosReply GetCurrentDirectory(std::uint8_t drive, PString& path) override;
  DosReply ChangeDirectory(const PString& path) override;
  DosReply GetDiskFreeSpace(std::uint8_t drive, DiskSpace& space) override;
  DosReply FindFirst(const PString& pattern, std::uint8_t attributes,
                     SearchRecord& record) override;
  DosReply FindNext(SearchRecord& record) override;
  DosReply Open(const PString& name, std::uint8_t access) override;
  DosReply Close(std::uint16_t handle) override;
  DosReply Read(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t count) override;
  DosReply Write(std::uint16_t handle, const std::uint8_t* buffer,
                 std::uint16_t count) override;
  DosReply Seek(std::uint16_t handle, std::uint8_t method, std::int32_t offset,
                std::uint32_t& position) override;
  DosReply Delete(const PString& name) override;
  DosReply GetAttributes(const PString& name, std::uint16_t& attributes) override;
  DosReply SetAttributes(const PString& name, std::uint16_t attributes) override;
  void DiskReset() override;
  std::uint32_t LargestFreeBlock() override;
  FarBlock* AllocateBlock(std::uint16_t bytes) override;
  FarAddress ListOfLists() override;
  DiskServiceHandler* GetDiskServiceVector() override;
  void SetDiskServiceVector(DiskServiceHandler* handler) override;
  DosReply AbsoluteRead(std::uint8_t drive, std::uint32_t sector, std::uint16_t count,
                        std::uint8_t* buffer) override;
  bool EntryReachesCluster(std::uint8_t drive, std::uint16_t cluster) override;
  DosReply AbsoluteWrite(std::uint8_t drive, std::uint32_t sector, std::uint16_t count,
                         const std::uint8_t* buffer) override;
  void SetCtrlBreakCheck(bool on) override;
  [[noreturn]] void Terminate(std::uint8_t exit_code) override;
  [[noreturn]] void StopOnIoError(const char* report) override;

 private:
  // Hashes a joined path, also one looked up as a view.
  struct JoinedHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view joined) const {
      return std::hash<std::string_view>{}(joined);
    }
  };
  using DirectoryIds = std::unordered_map<std::string, std::uint32_t, JoinedHash, std::equal_to<>>;
  struct Drive {
    std::unique_ptr<DosDrive> kind;
    bool read_only = false;
    DosPath current;
    PString current_text;  // current joined, as GetCurrentDirectory gives it
    // Set while the current directory is known to exist (checked since the
    // DOS layer last learned of a change).
    bool current_checked = false;
    // current with one more component, the bare name resolved last.
    DosPath current_file;
    DirectoryIds directory_ids;  // the directory numbers of this run, by joined path
  };
  // A name argument taken apart: the drive and the full DOS path.
  struct Target {
    std::uint8_t drive = 0;
    DosPath path;
  };
  struct Listing {
    // As the drive read the directory; once the program changed one of the
    // entries, a copy of them (own), in which a deleted entry keeps its
    // place with an empty name.
    std::shared_ptr<const DirectoryListing> entries;
    EntryList* own = nullptr;
    std::list<std::uint32_t>::iterator recency;  // its place in listing_recency_
  };
  struct Handle;

  Drive* DriveAt(std::uint8_t drive);
  // A drive by the number the services that count from 1 take (0: the
  // current drive, 1: A:).
  Drive* NumberedDrive(std::uint8_t number);
  bool Writable(const Drive& drive) const;
  // Error 0 on success, else the DOS error code.
  std::uint16_t Resolve(const PString& text, Target& target);
  // The file a name argument stands for, as Open, Delete and the attribute
  // services find it: error 0 when the drive has it (else the DOS error),
  // its drive, its full path (target_.path, or for a bare name in the
  // current directory that drive's current_file), and what the drive says
  // of it.
  struct NamedFile {
    std::uint16_t error = 0;
    std::uint8_t drive = 0;
    const DosPath* path = nullptr;
    DosDirEntry entry;
  };
  NamedFile FindFile(const PString& text);
  // FindFile's search: the error, with the rest of file filled on the way.
  std::uint16_t ResolveFile(const PString& text, NamedFile& file);
  // What stops a service from going on with a file it looked for: the
  // error of finding it, access denied when its entry has one of the
  // refused attribute bits, write protect when the service changes the
  // drive and the mount or medium may not be written; 0 when nothing does.
  std::uint16_t Refusal(const NamedFile& file, std::uint8_t refused, bool changes) const;
  // The answer to a change of a file the drive made (or refused); a change
  // made brings the cached listing up to date.
  DosReply Changed(const NamedFile& file, DriveResult result);
  std::uint16_t ResolveDirectory(std::uint8_t drive, const DosPath& dir);
  // Checks the current directory of a drive unless it is checked already.
  std::uint16_t CheckCurrentDirectory(std::uint8_t drive);
  // Checks a directory a name argument leads to (the current one of the
  // drive only when it is not checked already).
  std::uint16_t CheckDirectory(std::uint8_t drive, const DosPath& dir);
  // The DOS layer learned of a change: every current directory is checked
  // again before it is used for a bare name.
  void ForgetCheckedDirectories();
  std::uint32_t DirectoryId(std::uint8_t drive, const DosPath& dir);
  Listing* CachedListing(std::uint32_t id);
  std::uint16_t ReadListing(std::uint32_t id, Listing*& listing);
  // The entries of a listing to change: its own copy, made at the first change.
  static EntryList& OwnEntries(Listing& listing);
  // Makes room for one more listing.
  void LetGoOfOneListing();
  void ForgetListings();
  // Brings a cached listing up to date after the program changed a file.
  void NoteChange(std::uint8_t drive, const DosPath& file);
  DosReply NextMatch(SearchRecord& record);
  Handle* HandleAt(std::uint16_t handle);
  // A handle to start a file on; the one closed last is used again (its
  // block cache is large, and a file at a time is the usual case).
  std::unique_ptr<Handle> TakeHandle();
  void CloseAll(bool commit);

  std::vector<Drive> drives_;  // index 0 = A:, kind null when absent
  std::uint8_t current_drive_ = 2;
  std::uint32_t free_memory_;
  FarAddress list_of_lists_;
  std::vector<std::unique_ptr<FarBlock>> blocks_;
  EndHandler end_;
  std::uint64_t calls_ = 0;
  bool ctrl_break_check_ = true;
  DiskServiceHandler* disk_vector_ = nullptr;

  std::vector<std::pair<std::uint8_t, DosPath>> directories_;  // by id - 1
  std::unordered_map<std::uint32_t, Listing> listings_;
  std::list<std::uint32_t> listing_recency_;  // directory ids, the latest used first
  // The listing used last (at the front of listing_recency_), null when none.
  std::uint32_t last_listing_id_ = 0;
  Listing* last_listing_ = nullptr;
  // The name argument of the service under way, taken apart: one for all
  // services (which, as in DOS, do not nest), so that its room is used again.
  Target target_;
  std::array<std::unique_ptr<Handle>, 20> handles_;
  std::unique_ptr<Handle> spare_handle_;
  const char* open_refusal_ = nullptr;
};

}  // namespace zub::host
