#include "platform/host/folder_drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>

#include "platform/dos.h"
#include "platform/host/dos_names.h"
#include "platform/host/temporary_file.h"

namespace zub::host {

namespace {

// The read-only bit is left out because the host file's write permissions carry it; these three
// have no counterpart there and are stored separately by KeepAttributes.
constexpr std::uint8_t kKeptBits = dos_attr::kHidden | dos_attr::kSystem | dos_attr::kArchive;
// A folder's clusters as DOS counts those of a big disk: 64 sectors each.
constexpr std::uint8_t kFolderSectorsPerCluster = 64;

// Callers must pass an errno saved before any later call, such as close, could overwrite it. Codes
// not named here end up as kIoError.
DriveResult ResultOfErrno(int error) {
  switch (error) {
    case ENOENT:
    case ELOOP:  // a link where the listing had none: as good as missing
    case EXDEV: return DriveResult::kNotFound;
    case ENOTDIR: return DriveResult::kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR: return DriveResult::kAccessDenied;
    case EROFS: return DriveResult::kWriteProtect;
    case ENOSPC:
    case EDQUOT: return DriveResult::kDiskFull;
    default: return DriveResult::kIoError;
  }
}

// DOS sizes have 32 bits, so a larger host file is shown at the limit: 5 GiB becomes 4294967295.
std::uint32_t SizeOf(const struct stat& st) {
  return static_cast<std::uint32_t>(std::min<off_t>(st.st_size, UINT32_MAX));
}

// A file open for reading; parts of it may have been read ahead, and its
// descriptor is closed by the read-ahead.
class FolderReadFile final : public DriveFile {
 public:
  // The size is read through head_, not through the parameter, which is already moved from by
  // then. This needs head_ declared before size_, as members are initialised in the order of
  // declaration.
  FolderReadFile(std::unique_ptr<FileHead> head, FolderWalkAhead& closer)
      : head_(std::move(head)), size_(SizeOf(head_->status)), closer_(closer) {}
  // The head goes to the read-ahead, so the drive's walk must outlive every file opened for
  // reading.
  ~FolderReadFile() override { closer_.Dispose(std::move(head_)); }
  std::uint32_t Size() const override { return size_; }
  DriveResult ReadAt(std::uint32_t offset, std::uint8_t* dst, std::uint32_t count,
                     std::uint32_t& got) override {
    // DOS reads no further than the size the file had when it was opened.
    got = 0;
    if (offset >= size_) return DriveResult::kOk;
    // Subtracting keeps the sum offset + count from overflowing. With a size of 1000, a read of
    // 200 bytes at 900 is cut to 100.
    count = std::min(count, size_ - offset);
    const FileHead::Extent* extent = head_->ExtentAt(offset);
    // Memory serves the read only when one extent covers the whole range; otherwise the full range
    // is read from the descriptor, with no mixing of the two sources.
    if (extent != nullptr && offset - extent->start + count <= extent->length) {
      std::copy_n(extent->bytes.get() + (offset - extent->start), count, dst);
      got = count;
      return DriveResult::kOk;
    }
    return ReadFully(head_->fd, dst, count, offset, got) ? DriveResult::kOk : DriveResult::kIoError;
  }
  // Gives a pointer into the extent that head_ holds, not a copy, together with the file range it
  // covers. Null means that nothing at this offset is in memory or that the offset is past the
  // end, and start and length are then left untouched.
  const std::uint8_t* Resident(std::uint32_t offset, std::uint32_t& start,
                               std::uint32_t& length) override {
    const FileHead::Extent* extent = offset < size_ ? head_->ExtentAt(offset) : nullptr;
    if (extent == nullptr) return nullptr;
    start = extent->start;
    // An extent of 4096 bytes from offset 0 is reported as 1000 when the file had 1000 bytes at
    // its opening, so that a caller sees the same end here as in ReadAt.
    length = std::min(extent->length, size_ - extent->start);  // the file may have grown
    return extent->bytes.get();
  }
  DriveResult WriteAt(std::uint32_t, const std::uint8_t*, std::uint32_t) override {
    return DriveResult::kAccessDenied;
  }
  DriveResult Resize(std::uint32_t) override { return DriveResult::kAccessDenied; }
  DriveResult Close(bool) override { return DriveResult::kOk; }

 private:
  std::unique_ptr<FileHead> head_;
  std::uint32_t size_;
  FolderWalkAhead& closer_;
};

// Whether a file replaced by a copy can keep its owner and group: root
// can give any, a user only his own files and his own groups.
bool CanKeepOwner(const struct stat& st) {
  if (geteuid() == 0) return true;
  if (st.st_uid != geteuid()) return false;
  if (st.st_gid == getegid()) return true;
  gid_t groups[NGROUPS_MAX];
  const int count = getgroups(NGROUPS_MAX, groups);
  return std::find(groups, groups + std::max(count, 0), st.st_gid) != groups + std::max(count, 0);
}

// A full disk where no shorter write can tell it (the copy could not be
// made, old bytes could not be replaced) fails the write.
DriveResult NotShort(DriveResult result) {
  return result == DriveResult::kDiskFull ? DriveResult::kIoError : result;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A file open for writing. Until the first change it is read where it is;
// the first change copies it into a temporary file beside it (keeping its
// holes, a reflink where the file system has them), which takes every
// change after; the committing close puts the copy in the original's place
// in one rename, with the original's owner, group, permissions and
// user.DOSATTRIB. Nothing of the file is held in memory.
class FolderWriteFile final : public DriveFile {
 public:
  // fd is the original open for reading, status its status; committed runs
  // after the new content is in place.
  FolderWriteFile(const FolderRoot& folder, std::string path, int fd, const struct stat& status,
                  std::function<void()> committed)
      : folder_(folder),
        path_(std::move(path)),
        original_fd_(fd),
        original_(status),
        size_(SizeOf(status)),
        committed_(std::move(committed)) {}
  ~FolderWriteFile() override {
    copy_.reset();
    if (dir_fd_ >= 0) close(dir_fd_);
    close(original_fd_);
  }
  std::uint32_t Size() const override { return size_; }
  DriveResult ReadAt(std::uint32_t offset, std::uint8_t* dst, std::uint32_t count,
                     std::uint32_t& got) override {
    got = 0;
    if (offset >= size_) return DriveResult::kOk;
    count = std::min(count, size_ - offset);
    return ReadFully(Current(), dst, count, offset, got) ? DriveResult::kOk : DriveResult::kIoError;
  }
  DriveResult WriteAt(std::uint32_t offset, const std::uint8_t* src,
                      std::uint32_t count) override {
    if (std::uint64_t{offset} + count > UINT32_MAX) return DriveResult::kDiskFull;
    if (DriveResult copied = EnsureCopy(); copied != DriveResult::kOk) return NotShort(copied);
    for (std::uint32_t done = 0; done < count;) {
      const ssize_t put = pwrite(copy_->fd(), src + done, count - done, off_t{offset} + done);
      if (put < 0 && errno == EINTR) continue;
      if (put > 0) {
        done += static_cast<std::uint32_t>(put);
        continue;
      }
      const DriveResult failed = put < 0 ? ResultOfErrno(errno) : DriveResult::kDiskFull;
      // A full disk past the end keeps what fits (the size tells how much);
      // bytes that did not replace the old ones are a failure.
      if (failed != DriveResult::kDiskFull || offset + done < size_) return NotShort(failed);
      size_ = offset + done;
      return ftruncate(copy_->fd(), size_) == 0 ? failed : DriveResult::kIoError;
    }
    size_ = std::max(size_, offset + count);
    return DriveResult::kOk;
  }
  DriveResult Resize(std::uint32_t size) override {
    if (DriveResult copied = EnsureCopy(); copied != DriveResult::kOk) return NotShort(copied);
    if (ftruncate(copy_->fd(), size) != 0) return ResultOfErrno(errno);
    size_ = size;
    return DriveResult::kOk;
  }
  DriveResult Close(bool commit) override {
    if (!commit || copy_ == nullptr) return DriveResult::kOk;
    DriveResult result = Commit();
    copy_.reset();
    if (result == DriveResult::kOk) committed_();
    return result;
  }

 private:
  int Current() const { return copy_ != nullptr ? copy_->fd() : original_fd_; }
  DriveResult EnsureCopy();
  DriveResult Commit();

  const FolderRoot& folder_;
  std::string path_;
  int original_fd_;
  struct stat original_;
  std::uint32_t size_;
  std::function<void()> committed_;
  int dir_fd_ = -1;  // the directory holding the file, from the first change
  struct stat dir_{};
  std::string name_;  // the file's name in it
  std::unique_ptr<TemporaryFile> copy_;
};

DriveResult FolderWriteFile::EnsureCopy() {
  if (copy_ != nullptr) return DriveResult::kOk;
  if (dir_fd_ < 0) {
    dir_fd_ = folder_.OpenParent(path_, name_);
    if (dir_fd_ < 0) return ResultOfErrno(errno);
    if (fstat(dir_fd_, &dir_) != 0) return ResultOfErrno(errno);
  }
  auto copy = std::make_unique<TemporaryFile>();
  if (!copy->MakeIn(dir_fd_)) return ResultOfErrno(errno);
  bool reflinked = false;
  if (!CopyKeepingHoles(original_fd_, copy->fd(), original_.st_size, reflinked)) {
    return ResultOfErrno(errno);
  }
  copy_ = std::move(copy);
  return DriveResult::kOk;
}

// The copy takes the original's owner, group, permissions and kept DOS
// bits, then its place, provided the name still leads to the file that was
// opened, through the same directory, and the file has no other name.
DriveResult FolderWriteFile::Commit() {
  std::string name;
  const int dir_fd = folder_.OpenParent(path_, name);
  if (dir_fd < 0) return ResultOfErrno(errno);
  struct stat dir{};
  struct stat now{};
  const bool same = fstat(dir_fd, &dir) == 0 && SameFile(dir, dir_) &&
                    fstatat(dir_fd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                    SameFile(now, original_);
  close(dir_fd);
  if (!same) return DriveResult::kNotFound;
  if (now.st_nlink > 1) return DriveResult::kOtherNames;
  const int fd = copy_->fd();
  char kept[64];
  const ssize_t kept_size = fgetxattr(original_fd_, kDosAttributeName, kept, sizeof kept);
  if (kept_size > 0 &&
      fsetxattr(fd, kDosAttributeName, kept, static_cast<std::size_t>(kept_size), 0) != 0) {
    return ResultOfErrno(errno);
  }
  // The owner first: a change of owner drops the set-id bits the mode gives back.
  if (fchown(fd, now.st_uid, now.st_gid) != 0 || fchmod(fd, now.st_mode & 07777) != 0 ||
      fsync(fd) != 0 || !copy_->Replace(name_)) {
    return ResultOfErrno(errno);
  }
  return DriveResult::kOk;
}

}  // namespace

std::unique_ptr<FolderDrive> FolderDrive::Open(const std::string& folder, bool read_only,
                                               const ReadAheadSettings& read_ahead,
                                               std::string& error) {
  std::string real = RealPath(folder);
  struct stat st{};
  if (real.empty() || stat(real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = "no such folder: " + folder;
    return nullptr;
  }
  DIR* dir = opendir(real.c_str());
  if (dir == nullptr) {
    error = "folder not readable: " + folder;
    return nullptr;
  }
  closedir(dir);
  std::unique_ptr<FolderDrive> drive(new FolderDrive(real, read_only, read_ahead));
  if (!drive->folder_root_.ok()) {
    error = "folder not readable: " + folder;
    return nullptr;
  }
  return drive;
}

FolderDrive::FolderDrive(std::string root, bool read_only, const ReadAheadSettings& read_ahead)
    : root_(std::move(root)),
      folder_root_(root_),
      read_only_(read_only),
      context_{root_, &folder_root_, read_only_, &memory_},
      walk_(context_, read_ahead.workers) {}

// Tells a missing file from a missing drive: if the root folder itself is gone, the caller's
// answer is replaced by kIoError, as for a disk that cannot be read.
DriveResult FolderDrive::MissingOr(DriveResult result) const {
  struct stat st{};
  return stat(root_.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? result : DriveResult::kIoError;
}

// Opens the root anew each time, since the folder may have been removed or its permissions changed
// after the drive was opened.
DriveResult FolderDrive::Probe() {
  int fd = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return DriveResult::kIoError;
  close(fd);
  return DriveResult::kOk;
}

void FolderDrive::ForgetReadAhead() {
  walk_.Forget();
  for (auto& [key, folder] : folders_) folder.listed = folder.taken_for_search = false;
}

DriveResult FolderDrive::CanList(const DosPath& dir) {
  const std::string& key = dir.Joined();
  if (auto known = folders_.find(key); known != folders_.end() && known->second.listed) {
    return DriveResult::kOk;
  }
  Folder* parent = nullptr;
  const FolderItem* item = nullptr;
  DriveResult found = Find(dir, parent, item);
  if (found != DriveResult::kOk) return found;
  // One the walk ahead read can be: its listing is taken now, for the
  // search that follows.
  if (std::shared_ptr<const FolderListing> ahead = walk_.TakeListing(key)) {
    auto known = folders_.find(key);
    if (known == folders_.end()) known = AddFolder(key, FolderBelow(*parent, *item));
    known->second.listing = std::move(ahead);
    known->second.listed = known->second.taken_for_search = true;
    return DriveResult::kOk;
  }
  // Otherwise what opening it to read would tell, in one call (the slash:
  // only a directory will do).
  const std::string dir_path = parent->listing->Target(*item) + "/";
  if (faccessat(AT_FDCWD, dir_path.c_str(), R_OK, AT_EACCESS) != 0) {
    return ResultOfErrno(errno);
  }
  return DriveResult::kOk;
}

// For "/a/b/c.txt" this resets the listings of "/a/b". The loop goes through every cached folder
// because more than one DOS path can lead to the same real folder. Only the listing is dropped,
// the entry stays, so pointers such as last_folder_ remain usable.
void FolderDrive::ForgetFoldersHolding(const std::string& host) {
  std::string dir = host.substr(0, host.rfind('/'));
  for (auto& [key, folder] : folders_) {
    if (folder.real == dir) folder.listing.reset();
  }
}

// Stores the bits as text on the file itself, or in memory_ where the host refuses the attribute.
// Attributes 23h lose the read-only bit and become 0x22; four characters are written, without the
// terminating zero. On success the remembered value is erased, so that an older one does not
// linger beside the stored one.
void FolderDrive::KeepAttributes(int fd, const std::string& host, std::uint8_t bits) {
  char value[8];
  std::snprintf(value, sizeof value, "0x%02X", bits & kKeptBits);
  if (fsetxattr(fd, kDosAttributeName, value, 4, 0) == 0) {
    memory_.Erase(host);
  } else {
    memory_.Set(host, bits);
  }
}

// Copies the listing before a change, because List hands out the same object and a search under
// way must keep seeing the entries it started with. Pointers to items still refer to the old
// listing, so take an item's index before calling this.
FolderListing& FolderDrive::Changing(Folder& folder) {
  auto copy = std::make_shared<FolderListing>(*folder.listing);
  FolderListing& changing = *copy;
  folder.listing = std::move(copy);
  return changing;
}

// Builds the new listing apart and installs it only when it was read in full; on failure the
// folder keeps the listing it had.
DriveResult FolderDrive::ReadFolder(Folder& folder) {
  auto listing = std::make_shared<FolderListing>();
  listing->real = folder.real;
  listing->chain = folder.chain;
  int error = ReadFolderListing(context_, *listing);
  if (error == ENOENT || error == ENOTDIR || error == ELOOP || error == EXDEV) {
    return MissingOr(DriveResult::kPathNotFound);
  }
  if (error != 0) return DriveResult::kIoError;
  folder.listing = std::move(listing);
  return DriveResult::kOk;
}

DriveResult FolderDrive::Load(const DosPath& dir, bool fresh, Folder*& folder) {
  const std::string& key = dir.Joined();
  auto known = folders_.find(key);
  if (known == folders_.end()) {
    Folder made;
    if (dir.IsRoot()) {
      made.real = root_;
      made.chain = FolderChain::Below(nullptr, root_);
    } else {
      Folder* parent = nullptr;
      const FolderItem* item = nullptr;
      DriveResult found = Find(dir, parent, item);
      if (found == DriveResult::kNotFound) return DriveResult::kPathNotFound;
      if (found != DriveResult::kOk) return found;
      if (!item->IsDirectory()) return DriveResult::kPathNotFound;
      made = FolderBelow(*parent, *item);
    }
    known = AddFolder(key, std::move(made));
  }
  folder = &known->second;
  if (last_folder_ != folder) last_dir_ = dir;
  last_folder_ = folder;
  if (!fresh && folder->listing != nullptr) return DriveResult::kOk;
  if (fresh && folder->taken_for_search && folder->listing != nullptr) {
    folder->taken_for_search = false;
    return DriveResult::kOk;
  }
  if (fresh) {
    std::shared_ptr<const FolderListing> ahead = walk_.TakeListing(key);
    if (ahead != nullptr) {
      folder->listing = std::move(ahead);
      folder->listed = true;
      return DriveResult::kOk;
    }
  }
  if (folder->listing == nullptr || !StillAsStamped(context_, folder->listing->stamp, folder->real)) {
    DriveResult read = ReadFolder(*folder);
    if (read != DriveResult::kOk) {
      folders_.erase(known);
      last_folder_ = nullptr;
      found_ = nullptr;
      return read;
    }
  }
  // The program lists where the walk ahead is not, or lists a directory
  // again for a new search: the walk starts again here.
  if (fresh) {
    walk_.WalkFrom(key, folder->listing);
    folder->listed = true;
  }
  return DriveResult::kOk;
}

FolderDrive::Folder FolderDrive::FolderBelow(const Folder& parent, const FolderItem& item) {
  Folder below;
  below.real = parent.listing->Target(item);
  below.chain = FolderChain::Below(parent.chain, below.real);
  return below;
}

std::unordered_map<std::string, FolderDrive::Folder>::iterator FolderDrive::AddFolder(
    const std::string& key, Folder folder) {
  auto added = folders_.emplace(key, std::move(folder)).first;
  LetGoOfFoldersAwayFrom(key);
  return added;
}

void FolderDrive::LetGoOfFoldersAwayFrom(const std::string& key) {
  if (folders_.size() <= kFoldersHeld) return;
  std::erase_if(folders_, [&](const auto& known) { return !IsOnTheWay(known.first, key); });
  last_folder_ = nullptr;
  found_ = nullptr;
  found_folder_ = nullptr;
}

// Looks a path up in three steps of rising cost: the last item found, the last folder used, then
// Load for the parent. The root is an entry of no folder and so is not found.
DriveResult FolderDrive::Find(const DosPath& path, Folder*& folder, const FolderItem*& item) {
  if (path.IsRoot()) return DriveResult::kNotFound;
  // The remembered item is valid only while its folder still has the very listing it came from.
  // Since found_in_ shares ownership of that listing, a new one cannot appear at the same address
  // and pass for it.
  if (found_ != nullptr && found_folder_ == last_folder_ && last_folder_->listing == found_in_ &&
      path == found_path_) {
    folder = last_folder_;
    item = found_;
    return DriveResult::kOk;
  }
  const bool in_last = last_folder_ != nullptr && last_folder_->listing != nullptr &&
                       path.ParentJoined() == last_dir_.Joined();
  if (in_last) {
    folder = last_folder_;
  } else {
    DriveResult loaded = Load(path.Parent(), false, folder);
    if (loaded != DriveResult::kOk) return loaded;
  }
  item = folder->listing->Named(path.Name(), folder->named_last);
  if (item == nullptr) return DriveResult::kNotFound;
  if (folder == last_folder_) {
    found_path_ = path;
    found_folder_ = folder;
    found_in_ = folder->listing;
    found_ = item;
  }
  return DriveResult::kOk;
}

// The caller shares the cached listing; later changes go to a copy, so what it received does not
// alter during a search.
DriveResult FolderDrive::List(const DosPath& dir,
                              std::shared_ptr<const DirectoryListing>& listing) {
  Folder* folder = nullptr;
  DriveResult loaded = Load(dir, true, folder);
  if (loaded != DriveResult::kOk) return loaded;
  listing = folder->listing;
  return DriveResult::kOk;
}

DriveResult FolderDrive::Stat(const DosPath& path, DosDirEntry& entry) {
  Folder* folder = nullptr;
  const FolderItem* item = nullptr;
  DriveResult found = Find(path, folder, item);
  if (found == DriveResult::kOk) entry = item->entry;
  return found;
}

DriveResult FolderDrive::Open(const DosPath& path, bool for_writing,
                              std::unique_ptr<DriveFile>& file) {
  Folder* folder = nullptr;
  const FolderItem* item = nullptr;
  DriveResult found = Find(path, folder, item);
  if (found != DriveResult::kOk) return found;
  if (!for_writing) {
    std::unique_ptr<FileHead> head = walk_.TakeFile(*folder->listing, *item);
    if (head == nullptr) {
      head = std::make_unique<FileHead>();
      int error = 0;
      head->fd =
          OpenRegularFile(folder_root_, folder->listing->Target(*item), head->status, error);
      if (head->fd < 0) {
        return error == ENOENT ? MissingOr(DriveResult::kNotFound) : ResultOfErrno(error);
      }
    }
    if (head->status.st_size > off_t{UINT32_MAX}) {
      walk_.Dispose(std::move(head));
      return DriveResult::kTooLarge;
    }
    file = std::make_unique<FolderReadFile>(std::move(head), walk_);
    return DriveResult::kOk;
  }
  walk_.Forget();
  const std::string target = folder->listing->Target(*item);
  int error = 0;
  struct stat st{};
  int fd = OpenRegularFile(folder_root_, target, st, error);
  if (fd < 0) return error == ENOENT ? MissingOr(DriveResult::kNotFound) : ResultOfErrno(error);
  DriveResult allowed = MayReplace(target, st);
  if (allowed != DriveResult::kOk) {
    close(fd);
    return allowed;
  }
  file = std::make_unique<FolderWriteFile>(
      folder_root_, target, fd, st, [this, entry = folder->listing->EntryPath(*item), target] {
        walk_.Forget();
        ForgetFoldersHolding(entry);
        ForgetFoldersHolding(target);
      });
  return DriveResult::kOk;
}

// The close replaces the file through its folder: both must be the user's
// to write, so that nobody else's file is ever replaced, and the copy must
// be able to take the file's owner and group. A file with other names is
// not replaced: the others would keep the old bytes.
DriveResult FolderDrive::MayReplace(const std::string& target, const struct stat& st) {
  if (st.st_size > off_t{UINT32_MAX}) return DriveResult::kTooLarge;
  if (st.st_nlink > 1) return DriveResult::kOtherNames;
  if (!CanKeepOwner(st)) return DriveResult::kAccessDenied;
  std::string name;
  const int dir_fd = folder_root_.OpenParent(target, name);
  if (dir_fd < 0) return ResultOfErrno(errno);
  const bool writable = faccessat(dir_fd, ".", W_OK, 0) == 0 &&
                        faccessat(dir_fd, name.c_str(), W_OK, AT_SYMLINK_NOFOLLOW) == 0;
  const int access_error = errno;
  close(dir_fd);
  return writable ? DriveResult::kOk : ResultOfErrno(access_error);
}

// Removes the entry itself, so deleting a link leaves its target in place. With flags of 0
// unlinkat refuses directories.
DriveResult FolderDrive::Delete(const DosPath& path) {
  Folder* folder = nullptr;
  const FolderItem* item = nullptr;
  DriveResult found = Find(path, folder, item);
  if (found != DriveResult::kOk) return found;
  walk_.Forget();
  std::string name;
  const int dir_fd = folder_root_.OpenParent(folder->listing->EntryPath(*item), name);
  if (dir_fd < 0) return MissingOr(ResultOfErrno(errno));
  const bool removed = unlinkat(dir_fd, name.c_str(), 0) == 0;
  const int unlink_error = errno;
  close(dir_fd);
  if (!removed) {
    return unlink_error == ENOENT ? MissingOr(DriveResult::kNotFound) : ResultOfErrno(unlink_error);
  }
  // The remembered attributes go too, or a new file of the same name would inherit them.
  memory_.Erase(folder->listing->Target(*item));
  // The index is taken from the listing the item belongs to, before Changing puts a copy in its
  // place; the copy has the same order, so the index holds there.
  const std::uint32_t index = folder->listing->IndexOf(*item);
  FolderListing& changing = Changing(*folder);
  changing.items.erase(changing.items.begin() + static_cast<std::ptrdiff_t>(index));
  return DriveResult::kOk;
}

// Changes the host file first and then only this item in a copy of the listing, which spares
// reading the folder again.
DriveResult FolderDrive::SetAttributes(const DosPath& path, std::uint8_t attributes) {
  Folder* folder = nullptr;
  const FolderItem* item = nullptr;
  DriveResult found = Find(path, folder, item);
  if (found != DriveResult::kOk) return found;
  walk_.Forget();
  const std::string target = folder->listing->Target(*item);
  const int fd = folder_root_.Open(target, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return MissingOr(ResultOfErrno(errno));
  DriveResult changed = ChangeAttributes(fd, target, attributes);
  close(fd);
  if (changed != DriveResult::kOk) return changed;
  // The listing shows the accepted bits plus the directory bit the item already had, which a
  // caller can neither set nor clear. A name starting with a dot stays hidden whatever was asked
  // for.
  std::uint8_t shown = static_cast<std::uint8_t>(
      (attributes & (kKeptBits | dos_attr::kReadOnly)) |
      (item->entry.attribute & dos_attr::kDirectory));
  if (item->host_name[0] == '.') shown |= dos_attr::kHidden;
  const std::uint32_t index = folder->listing->IndexOf(*item);
  Changing(*folder).items[index].entry.attribute = shown;
  return DriveResult::kOk;
}

// The order depends on the direction: write permission is given before the attribute is stored,
// but taken away only after it. Setting read-only turns mode 0664 into 0444; clearing it gives
// 0644, as only the owner's write bit comes back.
DriveResult FolderDrive::ChangeAttributes(int fd, const std::string& host,
                                          std::uint8_t attributes) {
  struct stat st{};
  if (fstat(fd, &st) != 0) return ResultOfErrno(errno);
  bool read_only = (attributes & dos_attr::kReadOnly) != 0;
  // A user attribute can only be written while the owner may write.
  if (!read_only && fchmod(fd, (st.st_mode & 07777) | S_IWUSR) != 0) return ResultOfErrno(errno);
  KeepAttributes(fd, host, attributes);
  if (read_only && fchmod(fd, st.st_mode & 07777 & ~(S_IWUSR | S_IWGRP | S_IWOTH)) != 0) {
    return ResultOfErrno(errno);
  }
  return DriveResult::kOk;
}

// A folder has no sectors of its own, so absolute disk access is declined in both directions.
DriveResult FolderDrive::ReadSectors(std::uint32_t, std::uint16_t, std::uint8_t*) {
  return DriveResult::kNotSupported;
}

DriveResult FolderDrive::WriteSectors(std::uint32_t, std::uint16_t, const std::uint8_t*) {
  return DriveResult::kNotSupported;
}

// bytes_per_sector is read here, not set, so the caller must supply a nonzero value. With 512 a
// cluster has 32768 bytes, and 1 GiB free gives 32768 clusters. The total is fixed at the FAT16
// maximum and the free count is capped to it, so free never exceeds total.
DriveResult FolderDrive::Allocation(DriveAllocation& allocation) {
  struct statvfs host {};
  if (statvfs(root_.c_str(), &host) != 0) return MissingOr(ResultOfErrno(errno));
  // f_bavail counts the blocks open to ordinary users, without those reserved for the superuser.
  const std::uint64_t free_bytes = std::uint64_t{host.f_bavail} * host.f_frsize;
  const std::uint32_t cluster_bytes = kFolderSectorsPerCluster * allocation.bytes_per_sector;
  allocation.sectors_per_cluster = kFolderSectorsPerCluster;
  allocation.total_clusters = kMaxFat16Clusters;
  allocation.free_clusters = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(free_bytes / cluster_bytes, kMaxFat16Clusters));
  return DriveResult::kOk;
}

// Gives the path of the entry itself, not of the file a link leads to; an empty string means the
// lookup failed.
std::string FolderDrive::HostPathOf(const DosPath& path) {
  if (path.IsRoot()) return root_;
  Folder* folder = nullptr;
  const FolderItem* item = nullptr;
  return Find(path, folder, item) == DriveResult::kOk ? folder->listing->EntryPath(*item)
                                                      : std::string();
}

}  // namespace zub::host
