/*
 * Answers a program's DOS calls from drive objects on the host, one for each mapped letter. A name
 * argument is resolved to a drive and full path, its directory is checked, and the drive then does
 * the work; drive results become DOS error codes on the way out. Searches take entries from cached
 * directory listings, with their own place kept in the caller's record. A change made by name or
 * by closing a written file goes through NoteChange, which mends the cached listing and marks the
 * current directories as unchecked. Services that take a name share one parsed target, so a path
 * found there holds only until the next name is resolved.
 */
#include "platform/host/host_dos.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/byte_order.h"
#include "platform/host/cached_file.h"
#include "platform/host/dos_names.h"
#include "platform/host/limits.h"

namespace zub::host {

namespace {

// Open looks for a free slot from here on, so slots 0 to 4 stay empty and HandleAt gives null for
// them.
constexpr std::uint16_t kFirstProgramHandle = 5;
constexpr std::size_t kListingsKept = 64;
// The bits that keep an entry out of a search unless the mask has them too. Read-only is not among
// them, so a read-only file is found with any ordinary mask.
constexpr std::uint8_t kSearchBits = dos_attr::kHidden | dos_attr::kSystem | dos_attr::kDirectory;

// A memory block for the program, held in a vector whose size is set once. A transfer that runs
// past the end is cut short and reports nothing.
class VectorBlock final : public FarBlock {
 public:
  explicit VectorBlock(std::uint16_t bytes) : bytes_(bytes) {}
  void Read(std::uint16_t offset, std::uint8_t* dst, std::uint16_t count) override {
    // Bytes past the end leave dst as it was: in a block of 16 bytes, offset 14 and count 4 fill
    // only dst[0] and dst[1].
    for (std::uint16_t i = 0; i < count && std::size_t{offset} + i < bytes_.size(); ++i) {
      dst[i] = bytes_[offset + i];
    }
  }
  void Write(std::uint16_t offset, const std::uint8_t* src, std::uint16_t count) override {
    for (std::uint16_t i = 0; i < count && std::size_t{offset} + i < bytes_.size(); ++i) {
      bytes_[offset + i] = src[i];
    }
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

// A reply is an error flag and an AX value, so a failure carries its code where a success carries
// its result.
DosReply Ok(std::uint16_t ax = 0) { return {false, ax}; }
DosReply Fail(std::uint16_t error) { return {true, error}; }

// The DOS error of a drive result; not_found is 2 for a file, 3 for a path.
std::uint16_t ErrorOf(DriveResult result, std::uint16_t not_found = dos_error::kFileNotFound) {
  switch (result) {
    case DriveResult::kOk: return 0;
    case DriveResult::kNotFound: return not_found;
    case DriveResult::kPathNotFound: return dos_error::kPathNotFound;
    // These three look alike to the program; RefusalText keeps the difference for the host.
    case DriveResult::kAccessDenied:
    case DriveResult::kTooLarge:
    case DriveResult::kOtherNames: return dos_error::kAccessDenied;
    case DriveResult::kWriteProtect: return dos_error::kWriteProtect;
    case DriveResult::kDiskFull: return dos_error::kDiskFull;
    case DriveResult::kIoError:
    case DriveResult::kNotSupported: return dos_error::kGeneralFailure;
  }
  return dos_error::kGeneralFailure;
}

// What the host can tell of a refusal beyond DOS's error code.
const char* RefusalText(DriveResult result) {
  switch (result) {
    case DriveResult::kTooLarge: return "file too large for DOS";
    case DriveResult::kOtherNames: return "the file has other names";
    default: return nullptr;
  }
}

DosReply ReplyOf(DriveResult result) {
  return result == DriveResult::kOk ? Ok() : Fail(ErrorOf(result));
}

// The DOS attribute-mask rule of find first / find next.
bool MaskAdmits(std::uint8_t mask, std::uint8_t attribute) {
  // A volume label is judged by its own bit alone; its other attribute bits do not count.
  if ((attribute & dos_attr::kVolumeLabel) != 0) return (mask & dos_attr::kVolumeLabel) != 0;
  if (mask == dos_attr::kVolumeLabel) return false;
  // Nothing may be left once the mask's bits are taken away: a hidden directory (12h) with mask
  // 10h leaves 02h and is kept out, with mask 12h it is admitted.
  return (attribute & kSearchBits & ~mask) == 0;
}

// A name without drive and directory ("A.COM"; not "C:A.COM", "..\A.COM",
// "." or ".."), cut to 8.3 into component as the path parser cuts it.
bool BareName(const PString& text, std::string& component) {
  const std::string_view name = PathText(text);
  if (name.empty() || name == "." || name == ".." || (name.size() >= 2 && name[1] == ':') ||
      name.find_first_of("\\/") != std::string_view::npos) {
    return false;
  }
  component = CutTo83(name);
  return true;
}

// The search pattern of "*.*", which every name matches.
bool MatchesEveryName(const FcbName& pattern) {
  // All eleven places, eight of the name and three of the extension, must be question marks.
  // NextMatch can then skip building the FCB form of each entry.
  constexpr FcbName kEveryName = {'?', '?', '?', '?', '?', '?', '?', '?', '?', '?', '?'};
  return pattern == kEveryName;
}

// SearchRecord::reserved: drive + 1 (0: no search), directory id, next
// index, attribute mask, pattern in FCB form.
namespace search {
// The directory number takes bytes 1 to 4, the next index 5 to 8 and the eleven pattern bytes 10
// to 20, so a search needs 21 reserved bytes. FindFirst and NextMatch must agree on this layout.
constexpr int kDrive = 0;
constexpr int kDirectory = 1;
constexpr int kNext = 5;
constexpr int kMask = 9;
constexpr int kPattern = 10;
}  // namespace search

}  // namespace

// An open file: the drive's file behind its cache, and what the handle may
// do with it.
struct HostDos::Handle {
  CachedFile file;
  std::uint8_t drive = 0;
  DosPath path;  // kept for files opened for writing, whose close changes the drive
  bool can_read = false;
  bool can_write = false;
};

// Fills the slots 0 to 25 from the mounts, in their order. A second mount of the same letter takes
// the place of the first.
HostDos::HostDos(const std::vector<DriveMount>& mounts, std::uint32_t free_memory,
                 EndHandler end)
    : drives_(26), free_memory_(free_memory), end_(std::move(end)) {
  bool first = true;
  for (const DriveMount& mount : mounts) {
    std::string error;
    std::unique_ptr<DosDrive> kind = OpenDrive(mount, error);
    // A mount that cannot be opened leaves its letter as it was, and the others are still mounted.
    if (kind == nullptr) continue;
    std::uint8_t index =
        static_cast<std::uint8_t>(std::toupper(static_cast<unsigned char>(mount.letter)) - 'A');
    // One test refuses both sides, because a character below 'A' wraps around in the cast: '1'
    // (31h) minus 'A' (41h) is -16, which becomes 240.
    if (index >= drives_.size()) continue;
    if (first) current_drive_ = index;
    first = false;
    drives_[index].kind = std::move(kind);
    drives_[index].read_only = mount.read_only;
  }
  // C: goes before the first mount. With only D: and A: mounted in that order, D: stays current;
  // with no mount at all the number stays 2, and DriveAt gives null for it.
  if (drives_[2].kind != nullptr) current_drive_ = 2;
}

// Defined here because destroying the handle pointers needs the complete Handle type, which the
// header only declares.
HostDos::~HostDos() = default;

// Null for a number past Z: and for a letter without a drive. Code that indexes drives_ and uses
// kind directly relies on this test having been passed before.
HostDos::Drive* HostDos::DriveAt(std::uint8_t drive) {
  return drive < drives_.size() && drives_[drive].kind != nullptr ? &drives_[drive] : nullptr;
}

// Number 3 gives slot 2, which is C:. A number above 26 falls outside the table and gives null.
HostDos::Drive* HostDos::NumberedDrive(std::uint8_t number) {
  return DriveAt(number == 0 ? current_drive_ : static_cast<std::uint8_t>(number - 1));
}

bool HostDos::Writable(const Drive& drive) const {
  // The mount's flag is fixed at the start, but the medium is asked at each call.
  return !drive.read_only && !drive.kind->WriteProtected();
}

int HostDos::diskette_drives() const {
  return (drives_[0].kind != nullptr ? 1 : 0) + (drives_[1].kind != nullptr ? 1 : 0);
}

// Works out drive and path by text alone and does not ask the drive whether they exist. A relative
// name starts from the current directory of the drive it names: with D: in \A, "D:X.TXT" becomes
// \A\X.TXT on D:. After an error the target may be partly changed.
std::uint16_t HostDos::Resolve(const PString& text, Target& target) {
  const PathArgument argument = ParsePathArgument(PathText(text));
  target.drive = argument.drive < 0 ? current_drive_ : static_cast<std::uint8_t>(argument.drive);
  Drive* drive = DriveAt(target.drive);
  if (drive == nullptr) return dos_error::kPathNotFound;
  if (argument.from_root) {
    target.path = DosPath();
  } else {
    target.path = drive->current;  // into the room target.path has
  }
  if (!ApplyComponents(target.path, argument.components)) return dos_error::kPathNotFound;
  return 0;
}

// Tells whether a directory can stand in a path, with 0 for yes. The drive number must belong to a
// mounted drive, since kind is used without a test.
std::uint16_t HostDos::ResolveDirectory(std::uint8_t drive, const DosPath& dir) {
  if (dir.Joined().size() > kMaxDirectoryPath) return dos_error::kPathNotFound;
  // The root is accepted without asking the drive, so this does not show that the medium can be
  // read.
  if (dir.IsRoot()) return 0;
  DosDirEntry entry;
  DriveResult result = drives_[drive].kind->Stat(dir, entry);
  // A name that exists but is a file cannot lead any further, so the path is wrong.
  if (result == DriveResult::kOk && (entry.attribute & dos_attr::kDirectory) == 0) {
    return dos_error::kPathNotFound;
  }
  return ErrorOf(result, dos_error::kPathNotFound);
}

// Successive bare names cost one check at most, until a change clears the flag. A failure is not
// remembered, so the next call asks the drive again.
std::uint16_t HostDos::CheckCurrentDirectory(std::uint8_t drive) {
  Drive& d = drives_[drive];
  if (d.current_checked) return 0;
  std::uint16_t error = ResolveDirectory(drive, d.current);
  if (error != 0) return error;
  d.current_checked = true;
  return 0;
}

std::uint16_t HostDos::CheckDirectory(std::uint8_t drive, const DosPath& dir) {
  // A full path that leads into the current directory profits from the same flag as a bare name.
  return dir == drives_[drive].current ? CheckCurrentDirectory(drive)
                                       : ResolveDirectory(drive, dir);
}

void HostDos::ForgetCheckedDirectories() {
  for (Drive& drive : drives_) drive.current_checked = false;
}

// Finds a file by one of two ways, and file.path then points into current_file or target_ instead
// of holding a copy. The path must therefore be used before the next name is resolved.
std::uint16_t HostDos::ResolveFile(const PString& text, NamedFile& file) {
  Target& target = target_;
  std::string bare;
  // When the current drive is absent, a bare name takes the other way, where Resolve answers path
  // not found.
  if (BareName(text, bare) && DriveAt(current_drive_) != nullptr) {
    target.drive = current_drive_;
    std::uint16_t error = CheckCurrentDirectory(target.drive);
    if (error != 0) return error;
    Drive& drive = drives_[target.drive];
    // Copied afresh each time, because current_file still ends in the name pushed by the call
    // before.
    drive.current_file = drive.current;
    drive.current_file.Push(bare);
    file.path = &drive.current_file;
  } else {
    std::uint16_t error = Resolve(text, target);
    if (error != 0) return error;
    // The root has no name and no parent, so it cannot be the file asked for.
    if (target.path.IsRoot()) return dos_error::kPathNotFound;
    error = CheckDirectory(target.drive, target.path.Parent());
    if (error != 0) return error;
    file.path = &target.path;
  }
  file.drive = target.drive;
  return ErrorOf(drives_[target.drive].kind->Stat(*file.path, file.entry));
}

HostDos::NamedFile HostDos::FindFile(const PString& text) {
  NamedFile file;
  file.error = ResolveFile(text, file);
  return file;
}

// The order decides which error the program sees: deleting a read-only file on a protected disk
// gives access denied, not write protect.
std::uint16_t HostDos::Refusal(const NamedFile& file, std::uint8_t refused, bool changes) const {
  if (file.error != 0) return file.error;
  if ((file.entry.attribute & refused) != 0) return dos_error::kAccessDenied;
  if (changes && !Writable(drives_[file.drive])) return dos_error::kWriteProtect;
  return 0;
}

DosReply HostDos::Changed(const NamedFile& file, DriveResult result) {
  if (result != DriveResult::kOk) return Fail(ErrorOf(result));
  // This must follow the drive's change, because NoteChange asks the drive for the entry as it is
  // now.
  NoteChange(file.drive, *file.path);
  return Ok();
}

// An absent drive is ignored without an error; the program can tell by asking for the current
// drive afterwards.
void HostDos::SelectDisk(std::uint8_t drive) {
  ++calls_;
  if (DriveAt(drive) != nullptr) current_drive_ = drive;
}

std::uint8_t HostDos::CurrentDrive() {
  ++calls_;
  return current_drive_;
}

DosReply HostDos::GetCurrentDirectory(std::uint8_t drive, PString& path) {
  ++calls_;
  Drive* d = NumberedDrive(drive);
  if (d == nullptr) return Fail(dos_error::kInvalidDrive);
  path = d->current_text;
  return Ok(0x0100);
}

DosReply HostDos::GetDiskFreeSpace(std::uint8_t drive, DiskSpace& space) {
  ++calls_;
  Drive* d = NumberedDrive(drive);
  if (d == nullptr) return Fail(dos_error::kInvalidDrive);
  DriveAllocation allocation;
  if (DriveResult result = d->kind->Allocation(allocation); result != DriveResult::kOk) {
    return ReplyOf(result);
  }
  space.sectors_per_cluster = allocation.sectors_per_cluster;
  space.free_clusters = static_cast<std::uint16_t>(allocation.free_clusters);
  space.bytes_per_sector = allocation.bytes_per_sector;
  space.total_clusters = static_cast<std::uint16_t>(allocation.total_clusters);
  return Ok(space.sectors_per_cluster);
}

// The current directory is replaced only after the checks have passed, so a failure leaves the old
// one in force.
DosReply HostDos::ChangeDirectory(const PString& path) {
  ++calls_;
  Target& target = target_;
  std::uint16_t error = Resolve(path, target);
  if (error == 0) error = CheckDirectory(target.drive, target.path);
  if (error == 0) {
    DosDrive& kind = *drives_[target.drive].kind;
    // ResolveDirectory accepts the root unasked, so Probe has to turn to the drive for it. Another
    // directory must pass CanList besides existing.
    error = ErrorOf(target.path.IsRoot() ? kind.Probe() : kind.CanList(target.path),
                    dos_error::kPathNotFound);
  }
  if (error != 0) return Fail(error == dos_error::kFileNotFound ? dos_error::kPathNotFound : error);
  Drive& drive = drives_[target.drive];
  drive.current = target.path;
  drive.current_text = PString(drive.current.Joined().c_str());
  // This clears the flag of each drive, so it has to come before the one set below; the other
  // order would lose that check.
  ForgetCheckedDirectories();
  drive.current_checked = true;  // resolved just now
  return Ok();
}

// The host asks here, not the program, so calls_ stays as it is. It does overwrite target_ and
// must not run while a service still needs its path.
std::string HostDos::HostPathOf(const PString& dos_path) {
  Target& target = target_;
  if (Resolve(dos_path, target) != 0) return std::string();
  return drives_[target.drive].kind->HostPathOf(target.path);
}

// Gives a directory the same number for the life of this object. Numbers start at 1, so a cleared
// record names no directory; after two directories the next gets 3 and stands at index 2.
std::uint32_t HostDos::DirectoryId(std::uint8_t drive, const DosPath& dir) {
  DirectoryIds& ids = drives_[drive].directory_ids;
  auto known = ids.find(dir.Joined());
  if (known != ids.end()) return known->second;
  const auto id = static_cast<std::uint32_t>(directories_.size() + 1);
  ids.emplace(dir.Joined(), id);
  directories_.emplace_back(drive, dir);
  return id;
}

HostDos::Listing* HostDos::CachedListing(std::uint32_t id) {
  // The listing used last is already at the front of the order, so nothing needs to move.
  if (last_listing_ != nullptr && id == last_listing_id_) return last_listing_;
  auto at = listings_.find(id);
  if (at == listings_.end()) return nullptr;
  // Splicing moves the list node itself, so the iterator kept in the listing stays valid.
  listing_recency_.splice(listing_recency_.begin(), listing_recency_, at->second.recency);
  last_listing_id_ = id;
  last_listing_ = &at->second;
  return last_listing_;
}

// Asks the drive even when a listing is cached, and puts the new one in its place. If the drive
// fails, the cached listing stays.
std::uint16_t HostDos::ReadListing(std::uint32_t id, Listing*& listing) {
  // The number comes out of a record in the program's hands, so its range is tested before it
  // serves as an index.
  if (id == 0 || id > directories_.size()) return dos_error::kNoMoreFiles;
  const auto& [drive, dir] = directories_[id - 1];
  if (DriveAt(drive) == nullptr) return dos_error::kNoMoreFiles;
  // The drive reads the directory again and may learn of changes on the host.
  ForgetCheckedDirectories();
  Listing fresh;
  DriveResult result = drives_[drive].kind->List(dir, fresh.entries);
  if (result != DriveResult::kOk) return ErrorOf(result, dos_error::kPathNotFound);
  // A directory the drive listed exists.
  if (dir == drives_[drive].current) drives_[drive].current_checked = true;
  auto known = listings_.find(id);
  // A listing read again only gives up its old place in the order. Room is made only for a
  // directory that was not cached.
  if (known != listings_.end()) {
    listing_recency_.erase(known->second.recency);
  } else if (listings_.size() >= kListingsKept) {
    LetGoOfOneListing();
  }
  // Added after room was made, so the new listing cannot be the one that is let go.
  listing_recency_.push_front(id);
  fresh.recency = listing_recency_.begin();
  // Elements of an unordered_map keep their address when others are added, so last_listing_ may
  // point to one until that element is erased.
  listing = &(listings_[id] = std::move(fresh));
  last_listing_id_ = id;
  last_listing_ = listing;
  return 0;
}

void HostDos::LetGoOfOneListing() {
  // The one used longest ago, but not one of a directory on the way to a
  // current directory: a walk down the tree goes on searching those.
  auto kept = [this](std::uint32_t id) {
    const auto& [drive, dir] = directories_[id - 1];
    return IsOnTheWay(dir.Joined(), drives_[drive].current.Joined());
  };
  auto at = std::find_if_not(listing_recency_.rbegin(), listing_recency_.rend(), kept);
  // The base of a reverse iterator lies one past its element, hence the step back. If every
  // listing is on the way to a current directory, the oldest goes anyway, so the limit holds. The
  // list must not be empty.
  auto victim = at != listing_recency_.rend() ? std::prev(at.base()) : std::prev(listing_recency_.end());
  // Without this, CachedListing would go on handing out a pointer to the erased listing.
  if (*victim == last_listing_id_) last_listing_ = nullptr;
  listings_.erase(*victim);
  listing_recency_.erase(victim);
}

// The directory numbers stay, so a search under way can go on: its next step finds no listing and
// reads the directory again.
void HostDos::ForgetListings() {
  listings_.clear();
  listing_recency_.clear();
  last_listing_ = nullptr;
  ForgetCheckedDirectories();
}

// The copy keeps the order of the entries, so an index found before the call is still right after
// it.
EntryList& HostDos::OwnEntries(Listing& listing) {
  if (listing.own == nullptr) {
    auto copy = std::make_shared<EntryList>();
    const DirectoryListing& read = *listing.entries;
    copy->entries.reserve(read.EntryCount());
    for (std::size_t i = 0; i < read.EntryCount(); ++i) copy->entries.push_back(read.EntryAt(i));
    // Taken before the move empties copy. From then on entries owns the object and own is only a
    // way to write to it.
    listing.own = copy.get();
    listing.entries = std::move(copy);
  }
  return *listing.own;
}

void HostDos::NoteChange(std::uint8_t drive, const DosPath& file) {
  ForgetCheckedDirectories();
  const DirectoryIds& ids = drives_[drive].directory_ids;
  auto id = ids.find(file.ParentJoined());
  // Only a directory that was searched has a number, so without one there is no listing to mend.
  if (id == ids.end()) return;
  Listing* listing = CachedListing(id->second);
  if (listing == nullptr) return;
  for (std::size_t i = 0; i < listing->entries->EntryCount(); ++i) {
    if (listing->entries->EntryAt(i).name != file.Name()) continue;
    DosDirEntry& entry = OwnEntries(*listing).entries[i];
    // A deleted entry is blanked, not removed, so the places kept in search records stay right:
    // with entry 3 deleted, next index 4 still means the same file.
    if (drives_[drive].kind->Stat(file, entry) != DriveResult::kOk) entry.name.clear();
  }
}

DosReply HostDos::FindFirst(const PString& pattern, std::uint8_t attributes,
                            SearchRecord& record) {
  ++calls_;
  // If the search fails before the record is filled below, the drive byte stays 0 and FindNext
  // answers no more files.
  std::memset(record.reserved, 0, sizeof record.reserved);
  Target& target = target_;
  std::uint16_t error = Resolve(pattern, target);
  if (error != 0) return Fail(error);
  if (target.path.IsRoot()) return Fail(dos_error::kNoMoreFiles);
  // The pattern has to be taken before Pop, which turns the target into the directory to search.
  const FcbName fcb = FcbForm(target.path.Name());
  target.path.Pop();
  error = CheckDirectory(target.drive, target.path);
  if (error != 0) return Fail(error);
  std::uint32_t id = DirectoryId(target.drive, target.path);
  Listing* listing = nullptr;
  error = ReadListing(id, listing);
  if (error != 0) return Fail(error);
  // Stored as drive + 1, since A: as 0 would look like no search.
  record.reserved[search::kDrive] = static_cast<std::uint8_t>(target.drive + 1);
  PutDoubleWord(record.reserved + search::kDirectory, id);
  record.reserved[search::kMask] = attributes;
  std::memcpy(record.reserved + search::kPattern, fcb.data(), fcb.size());
  return NextMatch(record);
}

DosReply HostDos::FindNext(SearchRecord& record) {
  ++calls_;
  if (record.reserved[search::kDrive] == 0) return Fail(dos_error::kNoMoreFiles);
  return NextMatch(record);
}

namespace {

// Where a search goes on in a listing read again since its last entry was
// handed out: entries deleted meanwhile are gone from it, so the place
// after that entry's name, not the count kept in the record, is the next.
// The name is looked for from its old place back first (deletions only
// move it forward), then after it.
std::uint32_t ResumeAfterLastName(const DirectoryListing& entries, const SearchRecord& record,
                                  std::uint32_t next) {
  const std::size_t count = entries.EntryCount();
  // With next at 0 no entry was handed out yet, so there is no name to look for.
  if (next == 0 || count == 0) return next;
  // The length is bounded by the field, in case no zero byte ends the name.
  const std::string last(record.name, strnlen(record.name, sizeof record.name));
  // With next 5 and entries 1 and 2 gone meanwhile, the name handed out from index 4 now stands at
  // 2, and the search goes on at 3.
  for (std::size_t i = std::min<std::size_t>(next, count); i-- > 0;) {
    if (entries.EntryAt(i).name == last) return static_cast<std::uint32_t>(i + 1);
  }
  for (std::size_t i = next; i < count; ++i) {
    if (entries.EntryAt(i).name == last) return static_cast<std::uint32_t>(i + 1);
  }
  // The last name is gone as well, so the index in the record has to serve.
  return next;
}

}  // namespace

DosReply HostDos::NextMatch(SearchRecord& record) {
  std::uint32_t id = DoubleWord(record.reserved + search::kDirectory);
  std::uint32_t next = DoubleWord(record.reserved + search::kNext);
  Listing* listing = CachedListing(id);
  // The listing may have been let go or forgotten since the last step. Right after FindFirst it is
  // still cached, and the stored index is used as it is.
  if (listing == nullptr) {
    std::uint16_t error = ReadListing(id, listing);
    // Whatever the reason, a search that cannot go on simply ends for the program.
    if (error != 0) return Fail(dos_error::kNoMoreFiles);
    next = ResumeAfterLastName(*listing->entries, record, next);
  }
  std::uint8_t mask = record.reserved[search::kMask];
  FcbName pattern;
  std::memcpy(pattern.data(), record.reserved + search::kPattern, pattern.size());
  bool every_name = MatchesEveryName(pattern);
  const DirectoryListing& entries = *listing->entries;
  const std::size_t count = entries.EntryCount();
  for (std::uint32_t i = next; i < count; ++i) {
    const DosDirEntry& entry = entries.EntryAt(i);
    // An empty name marks a deleted entry. The name match stands last because it has to build an
    // FCB form.
    if (entry.name.empty() || !MaskAdmits(mask, entry.attribute) ||
        (!every_name && !FcbMatches(pattern, FcbForm(entry.name)))) {
      continue;
    }
    PutDoubleWord(record.reserved + search::kNext, i + 1);
    record.attribute = entry.attribute;
    record.time = entry.time;
    record.date = entry.date;
    record.size = entry.size;
    // Clearing first leaves zeros behind a short name; the copy takes at most 12 characters, as 8
    // + 1 + 3 need.
    std::memset(record.name, 0, sizeof record.name);
    std::memcpy(record.name, entry.name.data(), std::min<std::size_t>(entry.name.size(), 12));
    return Ok();
  }
  // A further FindNext on the same listing then fails at once.
  PutDoubleWord(record.reserved + search::kNext, static_cast<std::uint32_t>(count));
  return Fail(dos_error::kNoMoreFiles);
}

// Taking the spare leaves null behind, so a second file opened meanwhile gets a handle of its own.
// A spare still holds its old fields, which Open has to set again.
std::unique_ptr<HostDos::Handle> HostDos::TakeHandle() {
  if (spare_handle_ == nullptr) return std::make_unique<Handle>();
  return std::move(spare_handle_);
}

HostDos::Handle* HostDos::HandleAt(std::uint16_t handle) {
  return handle < handles_.size() ? handles_[handle].get() : nullptr;
}

DosReply HostDos::Open(const PString& name, std::uint8_t access) {
  // Cleared first, so that the reason for an earlier failure is not given for this open.
  open_refusal_ = nullptr;
  ++calls_;
  // The low three bits choose reading (0), writing (1) or both (2); the bits above them are not
  // looked at.
  std::uint8_t mode = access & 0x07;
  if (mode > 2) return Fail(dos_error::kInvalidAccessCode);
  bool for_writing = mode != 0;
  const NamedFile file = FindFile(name);
  const std::uint8_t refused = dos_attr::kDirectory | dos_attr::kVolumeLabel |
                               (for_writing ? dos_attr::kReadOnly : 0);
  if (std::uint16_t error = Refusal(file, refused, for_writing); error != 0) return Fail(error);
  // The slot is found before the drive opens anything, so running out of handles leaves no file to
  // close. Slots 5 to 19 allow 15 files at once.
  auto free = std::find(handles_.begin() + kFirstProgramHandle, handles_.end(), nullptr);
  if (free == handles_.end()) return Fail(dos_error::kTooManyOpenFiles);
  std::unique_ptr<DriveFile> opened_file;
  DriveResult opened = drives_[file.drive].kind->Open(*file.path, for_writing, opened_file);
  if (opened != DriveResult::kOk) {
    open_refusal_ = RefusalText(opened);
    return Fail(ErrorOf(opened));
  }
  std::unique_ptr<Handle> handle = TakeHandle();
  handle->file.Start(std::move(opened_file));
  handle->drive = file.drive;
  // A handle used again for reading only may keep an older path. Close looks at the path only when
  // can_write is set.
  if (for_writing) handle->path = *file.path;
  handle->can_read = mode != 1;
  handle->can_write = for_writing;
  *free = std::move(handle);
  return Ok(static_cast<std::uint16_t>(free - handles_.begin()));
}

DosReply HostDos::Close(std::uint16_t handle) {
  ++calls_;
  Handle* open = HandleAt(handle);
  if (open == nullptr) return Fail(dos_error::kInvalidHandle);
  // The file must be closed before NoteChange, which otherwise would read the size and time from
  // before the writes.
  DriveResult closed = open->file.Close(true);
  if (open->can_write) NoteChange(open->drive, open->path);
  // The slot is emptied even when closing failed, so the same number cannot be closed twice.
  spare_handle_ = std::move(handles_[handle]);
  return ReplyOf(closed);
}

DosReply HostDos::Read(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t count) {
  ++calls_;
  Handle* open = HandleAt(handle);
  if (open == nullptr) return Fail(dos_error::kInvalidHandle);
  if (!open->can_read) return Fail(dos_error::kAccessDenied);
  // Programs that read byte by byte are served here; when this gives no byte, the full Read below
  // decides between data, end of file and error.
  if (count == 1 && open->file.ReadFromWindow(*buffer)) return Ok(1);
  std::uint16_t done = 0;
  DriveResult result = open->file.Read(buffer, count, done);
  return result == DriveResult::kOk ? Ok(done) : ReplyOf(result);
}

DosReply HostDos::Write(std::uint16_t handle, const std::uint8_t* buffer, std::uint16_t count) {
  ++calls_;
  Handle* open = HandleAt(handle);
  if (open == nullptr) return Fail(dos_error::kInvalidHandle);
  if (!open->can_write) return Fail(dos_error::kAccessDenied);
  std::uint16_t done = 0;
  // The cached listing is not touched here; it is brought up to date when the handle is closed.
  DriveResult result = open->file.Write(buffer, count, done);
  return result == DriveResult::kOk ? Ok(done) : Fail(ErrorOf(result));
}

DosReply HostDos::Seek(std::uint16_t handle, std::uint8_t method, std::int32_t offset,
                       std::uint32_t& position) {
  ++calls_;
  Handle* open = HandleAt(handle);
  if (open == nullptr) return Fail(dos_error::kInvalidHandle);
  // As an unsigned number a negative offset still moves back, by wrapping: from position 100,
  // offset -10 adds FFFFFFF6h and gives 90.
  std::uint32_t distance = static_cast<std::uint32_t>(offset);
  switch (method) {
    case 0: open->file.MoveTo(distance); break;
    case 1: open->file.MoveTo(open->file.position() + distance); break;
    case 2: open->file.MoveFromEnd(distance); break;
    default: return Fail(dos_error::kInvalidFunction);
  }
  position = open->file.position();
  // AX holds only the low 16 bits, so position 12345h gives 2345h there and the whole value in
  // position.
  return Ok(static_cast<std::uint16_t>(position));
}

DosReply HostDos::Delete(const PString& name) {
  ++calls_;
  const NamedFile file = FindFile(name);
  // A read-only file has to lose that attribute through SetAttributes before it can be deleted.
  const std::uint8_t refused = dos_attr::kDirectory | dos_attr::kVolumeLabel | dos_attr::kReadOnly;
  if (std::uint16_t error = Refusal(file, refused, true); error != 0) return Fail(error);
  return Changed(file, drives_[file.drive].kind->Delete(*file.path));
}

DosReply HostDos::GetAttributes(const PString& name, std::uint16_t& attributes) {
  ++calls_;
  const NamedFile file = FindFile(name);
  // No attribute is refused here, so a directory answers as well as a file.
  if (file.error != 0) return Fail(file.error);
  attributes = file.entry.attribute;
  return Ok(file.entry.attribute);
}

DosReply HostDos::SetAttributes(const PString& name, std::uint16_t attributes) {
  ++calls_;
  const NamedFile file = FindFile(name);
  // Any bit in the high byte, or the label or directory bit, rules the value out: 0010h and 0120h
  // are refused, 0021h passes.
  const bool settable =
      (attributes & (dos_attr::kVolumeLabel | dos_attr::kDirectory | 0xFF00)) == 0;
  // A file that was not found falls through to Refusal, so its own error comes before any
  // complaint about the attributes.
  if (file.error == 0 && !settable) return Fail(dos_error::kAccessDenied);
  // The read-only bit is not refused here, or it could never be cleared.
  if (std::uint16_t error = Refusal(file, dos_attr::kVolumeLabel, true); error != 0) {
    return Fail(error);
  }
  return Changed(file, drives_[file.drive].kind->SetAttributes(
                           *file.path, static_cast<std::uint8_t>(attributes)));
}

// Besides making changes last, this drops the cached listings, so searches under way read their
// directories again.
void HostDos::DiskReset() {
  ++calls_;
  CommitDrives();
  ForgetListings();
}

// Free memory is a single number without gaps, so the largest block is all that is left.
std::uint32_t HostDos::LargestFreeBlock() {
  ++calls_;
  return free_memory_;
}

FarBlock* HostDos::AllocateBlock(std::uint16_t bytes) {
  ++calls_;
  // Memory is counted in paragraphs of 16 bytes: 1 byte costs 16 and 17 cost 32. The sum is made
  // in 32 bits because 65535 + 15 does not fit in 16.
  std::uint32_t paragraphs_bytes = (std::uint32_t{bytes} + 15u) / 16u * 16u;
  if (paragraphs_bytes > free_memory_) return nullptr;
  free_memory_ -= paragraphs_bytes;
  // The block lives as long as this object. The vector holds pointers, so the address handed out
  // stays valid as more blocks are added.
  blocks_.push_back(std::make_unique<VectorBlock>(bytes));
  return blocks_.back().get();
}

FarAddress HostDos::ListOfLists() {
  ++calls_;
  return list_of_lists_;
}

DiskServiceHandler* HostDos::GetDiskServiceVector() {
  ++calls_;
  return disk_vector_;
}

void HostDos::SetDiskServiceVector(DiskServiceHandler* handler) {
  ++calls_;
  disk_vector_ = handler;
  ForgetCheckedDirectories();  // image drives read their sectors through it
}

DosReply HostDos::AbsoluteRead(std::uint8_t drive, std::uint32_t sector, std::uint16_t count,
                               std::uint8_t* buffer) {
  ++calls_;
  // The number counts from 0 here, so 0 is A: and not the current drive as in NumberedDrive.
  Drive* d = DriveAt(drive);
  if (d == nullptr) return Fail(dos_error::kInvalidDrive);
  return ReplyOf(d->kind->ReadSectors(sector, count, buffer));
}

bool HostDos::EntryReachesCluster(std::uint8_t drive, std::uint16_t cluster) {
  ++calls_;
  Drive* d = DriveAt(drive);
  return d != nullptr && d->kind->EntryReachesCluster(cluster);
}

DosReply HostDos::AbsoluteWrite(std::uint8_t drive, std::uint32_t sector, std::uint16_t count,
                                const std::uint8_t* buffer) {
  ++calls_;
  Drive* d = DriveAt(drive);
  if (d == nullptr) return Fail(dos_error::kInvalidDrive);
  if (!Writable(*d)) return Fail(dos_error::kWriteProtect);
  // The reply is kept aside because the listings are dropped after a failed write too.
  DosReply reply = ReplyOf(d->kind->WriteSectors(sector, count, buffer));
  ForgetListings();  // the sectors may hold directories
  return reply;
}

void HostDos::SetCtrlBreakCheck(bool on) {
  ++calls_;
  ctrl_break_check_ = on;
}

// Empties the handle table for the end of the program. Listings are not mended as Close does, and
// no spare handle is kept.
void HostDos::CloseAll(bool commit) {
  for (auto& handle : handles_) {
    if (handle != nullptr) handle->file.Close(commit);
    handle.reset();
  }
  // This comes last, since closing with commit may still change the drives.
  RestDrives();
}

void HostDos::CommitDrives() {
  for (Drive& drive : drives_) {
    if (drive.kind != nullptr) drive.kind->Commit();
  }
}

void HostDos::ForgetReadAhead() {
  for (Drive& drive : drives_) {
    if (drive.kind != nullptr) drive.kind->ForgetReadAhead();
  }
}

void HostDos::RestDrives() {
  for (Drive& drive : drives_) {
    if (drive.kind != nullptr) drive.kind->Rest();
  }
}

void HostDos::Terminate(std::uint8_t exit_code) {
  CloseAll(true);
  end_(exit_code, "");
  // The handler must not return; if it does, this keeps the promise of noreturn.
  std::abort();
}

void HostDos::StopOnIoError(const char* report) {
  // Unlike Terminate, this gives up what open files have not yet written to their drives.
  CloseAll(false);
  end_(1, report);
  std::abort();
}

}  // namespace zub::host
