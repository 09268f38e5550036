#include "platform/host/folder_drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>

#include "platform/dos.h"
#include "platform/host/alias83.h"
#include "platform/host/dos_names.h"

namespace zub::host {

namespace {

constexpr const char* kAttributeName = "user.DOSATTRIB";
constexpr const char* kTemporaryPrefix = ".~zub";
constexpr std::uint8_t kKeptBits = dos_attr::kHidden | dos_attr::kSystem | dos_attr::kArchive;
// Inodes whose kept bits are remembered at most; past that the memory
// starts again.
constexpr std::size_t kKeptBitsRemembered = 1 << 16;

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : std::string();
}

bool Within(const std::string& path, const std::string& folder) {
  return path == folder || path.compare(0, folder.size() + 1, folder + "/") == 0;
}

void DosTimeOf(std::time_t when, std::uint16_t& time, std::uint16_t& date) {
  std::tm local{};
  localtime_r(&when, &local);
  int year = local.tm_year + 1900;
  if (year < 1980) {
    time = 0;
    date = static_cast<std::uint16_t>((1 << 5) | 1);
    return;
  }
  year = std::min(year, 2107);
  time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
}

DriveResult ResultOfErrno(int error) {
  switch (error) {
    case ENOENT: return DriveResult::kNotFound;
    case ENOTDIR: return DriveResult::kPathNotFound;
    case EACCES:
    case EPERM:
    case ELOOP:
    case EISDIR: return DriveResult::kAccessDenied;
    case EROFS: return DriveResult::kWriteProtect;
    case ENOSPC:
    case EDQUOT: return DriveResult::kDiskFull;
    default: return DriveResult::kIoError;
  }
}

// Reads a whole descriptor from the start; false on a read error.
bool ReadAll(int fd, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  std::uint8_t chunk[65536];
  for (;;) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
}

bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// Opens a regular file without following a link and without blocking on
// anything that is not a regular file (O_NONBLOCK means nothing to the
// reads of a regular file, so it stays set); st is the file's status.
int OpenRegular(const std::string& path, struct stat& st, int& error) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    error = EACCES;
    return -1;
  }
  return fd;
}

// Files under this size are not read ahead (the scanner never opens them).
constexpr std::uint32_t kReadAheadSmallest = 400;

std::uint32_t SizeOf(const struct stat& st) {
  return static_cast<std::uint32_t>(std::min<off_t>(st.st_size, UINT32_MAX));
}

// A file open for reading; its head may have been read ahead, and its
// descriptor is closed by the read-ahead.
class FolderReadFile final : public DriveFile {
 public:
  FolderReadFile(FolderReadAhead::Head head, FolderReadAhead& closer)
      : fd_(head.fd),
        size_(SizeOf(head.status)),
        head_read_(head.head_read),
        head_(std::move(head.bytes)),
        closer_(closer) {}
  ~FolderReadFile() override { closer_.Dispose(fd_); }
  std::uint32_t Size() const override { return size_; }
  DriveResult ReadAt(std::uint32_t offset, std::uint8_t* dst, std::uint32_t count,
                     std::uint32_t& got) override {
    if (InHead(offset, count)) {
      got = offset >= head_.size() ? 0
                                   : std::min<std::uint32_t>(
                                         count, static_cast<std::uint32_t>(head_.size()) - offset);
      std::copy_n(head_.begin() + (got == 0 ? 0 : offset), got, dst);
      return DriveResult::kOk;
    }
    got = 0;
    while (got < count) {
      ssize_t n = pread(fd_, dst + got, count - got, off_t{offset} + got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return DriveResult::kIoError;
      if (n == 0) break;
      got += static_cast<std::uint32_t>(n);
      // A short read that reached the known end needs no second call.
      if (std::uint64_t{offset} + got >= size_) break;
    }
    return DriveResult::kOk;
  }
  DriveResult WriteAt(std::uint32_t, const std::uint8_t*, std::uint32_t) override {
    return DriveResult::kAccessDenied;
  }
  DriveResult Resize(std::uint32_t) override { return DriveResult::kAccessDenied; }
  DriveResult Close(bool) override { return DriveResult::kOk; }

 private:
  // The head answers a read inside it, and any read when it holds the
  // whole file (it is shorter than a full block, or as long as the file
  // was at the open).
  bool InHead(std::uint32_t offset, std::uint32_t count) const {
    return head_read_ && (head_.size() >= size_ || std::uint64_t{offset} + count <= head_.size());
  }

  int fd_;
  std::uint32_t size_;
  bool head_read_;
  std::vector<std::uint8_t> head_;
  FolderReadAhead& closer_;
};

// The whole file in memory; the host file changes only in Close(true).
class FolderWriteFile final : public DriveFile {
 public:
  // committed runs after the new content is in place.
  FolderWriteFile(std::string path, std::vector<std::uint8_t> bytes,
                  std::function<void()> committed)
      : path_(std::move(path)), bytes_(std::move(bytes)), committed_(std::move(committed)) {}
  std::uint32_t Size() const override { return static_cast<std::uint32_t>(bytes_.size()); }
  DriveResult ReadAt(std::uint32_t offset, std::uint8_t* dst, std::uint32_t count,
                     std::uint32_t& got) override {
    got = offset >= bytes_.size() ? 0 : std::min<std::uint32_t>(count, Size() - offset);
    std::copy_n(bytes_.begin() + (got == 0 ? 0 : offset), got, dst);
    return DriveResult::kOk;
  }
  DriveResult WriteAt(std::uint32_t offset, const std::uint8_t* src,
                      std::uint32_t count) override {
    if (std::uint64_t{offset} + count > bytes_.size()) bytes_.resize(std::size_t{offset} + count);
    std::copy_n(src, count, bytes_.begin() + offset);
    changed_ = true;
    return DriveResult::kOk;
  }
  DriveResult Resize(std::uint32_t size) override {
    bytes_.resize(size);
    changed_ = true;
    return DriveResult::kOk;
  }
  DriveResult Close(bool commit) override {
    if (!commit || !changed_) return DriveResult::kOk;
    changed_ = false;
    DriveResult result = Commit();
    if (result == DriveResult::kOk) committed_();
    return result;
  }

 private:
  DriveResult Commit() const;

  std::string path_;
  std::vector<std::uint8_t> bytes_;
  std::function<void()> committed_;
  bool changed_ = false;
};

std::string TemporaryBeside(const std::string& path) {
  static unsigned counter = 0;
  std::string dir = path.substr(0, path.rfind('/') + 1);
  return dir + kTemporaryPrefix + std::to_string(getpid()) + "." + std::to_string(++counter);
}

DriveResult FolderWriteFile::Commit() const {
  struct stat original{};
  if (stat(path_.c_str(), &original) != 0) return ResultOfErrno(errno);
  std::string temporary = TemporaryBeside(path_);
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return ResultOfErrno(errno);
  char kept[64];
  ssize_t kept_size = getxattr(path_.c_str(), kAttributeName, kept, sizeof kept);
  bool ok = WriteAll(fd, bytes_);
  int error = ok ? 0 : errno;
  if (ok) {
    if (fchown(fd, original.st_uid, original.st_gid) != 0) {
      // Keeping the owner needs privileges; the file then belongs to us.
    }
    if (kept_size > 0) fsetxattr(fd, kAttributeName, kept, static_cast<std::size_t>(kept_size), 0);
    ok = fchmod(fd, original.st_mode & 07777) == 0 && fsync(fd) == 0;
    if (!ok) error = errno;
  }
  close(fd);
  if (ok && rename(temporary.c_str(), path_.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    unlink(temporary.c_str());
    return ResultOfErrno(error);
  }
  return DriveResult::kOk;
}

}  // namespace

std::unique_ptr<FolderDrive> FolderDrive::Open(const std::string& folder, bool read_only,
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
  return std::unique_ptr<FolderDrive>(new FolderDrive(real, read_only));
}

DriveResult FolderDrive::MissingOr(DriveResult result) const {
  struct stat st{};
  return stat(root_.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? result : DriveResult::kIoError;
}

bool FolderDrive::Stamp::operator==(const Stamp& other) const {
  return device == other.device && inode == other.inode && SameTime(modified, other.modified) &&
         SameTime(changed, other.changed);
}

FolderDrive::Stamp FolderDrive::StampOf(const struct stat& st) {
  return Stamp{st.st_dev, st.st_ino, st.st_mtim, st.st_ctim};
}

bool FolderDrive::Unchanged(const Stamp& stamp, const std::string& dir) {
  struct stat st{};
  return stat(dir.c_str(), &st) == 0 && StampOf(st) == stamp;
}

std::uint8_t FolderDrive::KeptAttributes(const std::string& host, const struct stat& st,
                                         const AttributeRead* read) {
  InodeKey key{st.st_dev, st.st_ino};
  auto kept = kept_bits_.find(key);
  if (kept != kept_bits_.end() && SameTime(kept->second.changed, st.st_ctim)) {
    return kept->second.bits;
  }
  std::uint8_t bits =
      BitsOf(host, S_ISDIR(st.st_mode), read != nullptr ? *read : ReadDosAttribute(host));
  if (kept_bits_.size() >= kKeptBitsRemembered) kept_bits_.clear();
  kept_bits_[key] = KeptBits{st.st_ctim, bits};
  return bits;
}

void FolderDrive::ForgetReadAhead() {
  read_ahead_.Forget();
  list_ahead_.Forget();
}

void FolderDrive::ForgetKeptBits(const std::string& host) {
  struct stat st{};
  if (stat(host.c_str(), &st) == 0) kept_bits_.erase(InodeKey{st.st_dev, st.st_ino});
}

void FolderDrive::ForgetFoldersHolding(const std::string& host) {
  std::string dir = host.substr(0, host.rfind('/'));
  for (auto& [key, folder] : folders_) {
    if (folder.real == dir) folder.loaded = false;
  }
}

std::uint8_t FolderDrive::BitsOf(const std::string& host, bool directory,
                                 const AttributeRead& read) const {
  std::uint8_t fallback = directory ? 0 : dos_attr::kArchive;
  if (read.size > 0) {
    return static_cast<std::uint8_t>(std::strtoul(read.value, nullptr, 16) & kKeptBits);
  }
  if (read.size == 0 || read.error == ENODATA) return fallback;
  auto kept = memory_attributes_.find(host);
  return kept != memory_attributes_.end() ? kept->second : fallback;
}

void FolderDrive::KeepAttributes(const std::string& host, std::uint8_t bits) {
  ForgetKeptBits(host);
  char value[8];
  std::snprintf(value, sizeof value, "0x%02X", bits & kKeptBits);
  if (setxattr(host.c_str(), kAttributeName, value, 4, 0) == 0) {
    memory_attributes_.erase(host);
  } else {
    memory_attributes_[host] = static_cast<std::uint8_t>(bits & kKeptBits);
  }
}

void FolderDrive::RemoveStaleTemporary(const std::string& dir, const std::string& name) const {
  if (read_only_) return;
  long pid = std::strtol(name.c_str() + std::char_traits<char>::length(kTemporaryPrefix),
                         nullptr, 10);
  if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
    unlink((dir + "/" + name).c_str());
  }
}

bool FolderDrive::MakeItem(const Folder& folder, const RawListing::Entry& raw, Item& item) {
  item.entry_path = folder.real + "/" + raw.name;
  item.target = item.entry_path;
  struct stat st = raw.status;
  const AttributeRead* attribute_read = &raw.attribute;
  if (S_ISLNK(st.st_mode)) {
    item.target = RealPath(item.entry_path);
    if (item.target.empty() || !Within(item.target, root_)) return false;
    if (stat(item.target.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
      for (const std::string& on_the_way : folder.chain) {
        if (Within(on_the_way, item.target)) return false;
      }
    }
    attribute_read = nullptr;  // the target's own is read
  }
  bool directory = S_ISDIR(st.st_mode);
  if (!directory && !S_ISREG(st.st_mode)) return false;
  std::uint8_t attribute = KeptAttributes(item.target, st, attribute_read);
  if (directory) attribute |= dos_attr::kDirectory;
  if ((st.st_mode & S_IWUSR) == 0) attribute |= dos_attr::kReadOnly;
  if (raw.name[0] == '.') attribute |= dos_attr::kHidden;
  item.entry.attribute = attribute;
  item.entry.size = directory ? 0 : static_cast<std::uint32_t>(std::min<off_t>(st.st_size, UINT32_MAX));
  DosTimeOf(st.st_mtime, item.entry.time, item.entry.date);
  return true;
}

DriveResult FolderDrive::ReadFolder(Folder& folder) {
  RawListing raw;
  if (!list_ahead_.Take(folder.real, raw) || !Unchanged(StampOf(raw.own), folder.real)) {
    int error = ReadRawListing(folder.real, raw);
    if (error == ENOENT || error == ENOTDIR) return MissingOr(DriveResult::kPathNotFound);
    if (error != 0) return DriveResult::kIoError;
    list_ahead_.Plan(SubdirectoriesOf(folder.real, raw));
  }
  std::vector<Item> items;
  std::vector<std::string> host_names;
  for (const RawListing::Entry& entry : raw.entries) {
    if (entry.name.rfind(kTemporaryPrefix, 0) == 0) {
      RemoveStaleTemporary(folder.real, entry.name);
      continue;
    }
    Item item;
    if (!MakeItem(folder, entry, item)) continue;
    items.push_back(std::move(item));
    host_names.push_back(entry.name);
  }

  std::vector<std::string> dos_names = DosNamesFor(host_names);
  for (std::size_t i = 0; i < items.size(); ++i) items[i].entry.name = dos_names[i];
  std::sort(items.begin(), items.end(),
            [](const Item& a, const Item& b) { return a.entry.name < b.entry.name; });
  if (folder.chain.size() > 1) {
    for (const char* dots : {".", ".."}) {
      Item item;
      item.entry.name = dots;
      item.entry.attribute = dos_attr::kDirectory;
      item.entry_path = item.target = folder.real;
      DosTimeOf(raw.own.st_mtime, item.entry.time, item.entry.date);
      items.insert(items.begin() + (dots[1] == '.' ? 1 : 0), item);
    }
  }
  folder.items = std::move(items);
  folder.stamp = StampOf(raw.own);
  folder.loaded = true;
  return DriveResult::kOk;
}

DriveResult FolderDrive::Load(const DosPath& dir, bool fresh, Folder*& folder) {
  std::string key = JoinPath(dir);
  auto known = folders_.find(key);
  if (known == folders_.end()) {
    Folder made;
    if (dir.empty()) {
      made.real = root_;
      made.chain = {root_};
    } else {
      Folder* parent = nullptr;
      Item* item = nullptr;
      DriveResult found = Find(dir, parent, item);
      if (found == DriveResult::kNotFound) return DriveResult::kPathNotFound;
      if (found != DriveResult::kOk) return found;
      if ((item->entry.attribute & dos_attr::kDirectory) == 0) return DriveResult::kPathNotFound;
      made.real = item->target;
      made.chain = parent->chain;
      made.chain.push_back(made.real);
    }
    known = folders_.emplace(key, std::move(made)).first;
  }
  folder = &known->second;
  if (!folder->loaded || (fresh && !Unchanged(folder->stamp, folder->real))) {
    DriveResult read = ReadFolder(*folder);
    if (read != DriveResult::kOk) {
      folders_.erase(known);
      return read;
    }
  }
  return DriveResult::kOk;
}

DriveResult FolderDrive::Find(const DosPath& path, Folder*& folder, Item*& item) {
  if (path.empty()) return DriveResult::kNotFound;
  DosPath parent(path.begin(), path.end() - 1);
  DriveResult loaded = Load(parent, false, folder);
  if (loaded != DriveResult::kOk) return loaded;
  // After "." and ".." the items are sorted by name.
  auto named = std::find_if(folder->items.begin(), folder->items.end(),
                            [](const Item& i) { return i.entry.name[0] != '.'; });
  auto at = std::lower_bound(named, folder->items.end(), path.back(),
                             [](const Item& i, const std::string& name) { return i.entry.name < name; });
  if (at == folder->items.end() || at->entry.name != path.back()) return DriveResult::kNotFound;
  item = &*at;
  return DriveResult::kOk;
}

DriveResult FolderDrive::List(const DosPath& dir, std::vector<DosDirEntry>& entries) {
  Folder* folder = nullptr;
  DriveResult loaded = Load(dir, true, folder);
  if (loaded != DriveResult::kOk) return loaded;
  entries.clear();
  for (const Item& item : folder->items) entries.push_back(item.entry);
  if (listings_without_open_ < kListingsBeforeRest) {
    ++listings_without_open_;
    PlanFiles(*folder, 0);
  }
  return DriveResult::kOk;
}

void FolderDrive::PlanFiles(const Folder& folder, std::size_t first) {
  std::vector<std::string> paths;
  for (std::size_t i = first; i < folder.items.size(); ++i) {
    const DosDirEntry& entry = folder.items[i].entry;
    if ((entry.attribute & dos_attr::kDirectory) == 0 && entry.size >= kReadAheadSmallest) {
      paths.push_back(folder.items[i].target);
    }
  }
  read_ahead_.Plan(std::move(paths));
}

DriveResult FolderDrive::Stat(const DosPath& path, DosDirEntry& entry) {
  Folder* folder = nullptr;
  Item* item = nullptr;
  DriveResult found = Find(path, folder, item);
  if (found == DriveResult::kOk) entry = item->entry;
  return found;
}

DriveResult FolderDrive::Open(const DosPath& path, bool for_writing,
                              std::unique_ptr<DriveFile>& file) {
  Folder* folder = nullptr;
  Item* item = nullptr;
  DriveResult found = Find(path, folder, item);
  if (found != DriveResult::kOk) return found;
  FolderReadAhead::Head head;
  if (!for_writing) {
    listings_without_open_ = 0;
    if (read_ahead_.Take(item->target, head)) {
      file = std::make_unique<FolderReadFile>(std::move(head), read_ahead_);
      return DriveResult::kOk;
    }
    PlanFiles(*folder, static_cast<std::size_t>(item - folder->items.data()) + 1);
  } else {
    ForgetReadAhead();
  }
  int error = 0;
  struct stat st{};
  int fd = OpenRegular(item->target, st, error);
  if (fd < 0) return error == ENOENT ? MissingOr(DriveResult::kNotFound) : ResultOfErrno(error);
  if (!for_writing) {
    head.fd = fd;
    head.status = st;
    file = std::make_unique<FolderReadFile>(std::move(head), read_ahead_);
    return DriveResult::kOk;
  }
  std::vector<std::uint8_t> bytes;
  bool read = ReadAll(fd, bytes);
  close(fd);
  if (!read) return DriveResult::kIoError;
  std::string target_folder = item->target.substr(0, item->target.rfind('/'));
  if (access(target_folder.c_str(), W_OK) != 0) return ResultOfErrno(errno);
  file = std::make_unique<FolderWriteFile>(
      item->target, std::move(bytes), [this, entry = item->entry_path, target = item->target] {
        ForgetReadAhead();
        ForgetFoldersHolding(entry);
        ForgetFoldersHolding(target);
      });
  return DriveResult::kOk;
}

DriveResult FolderDrive::Delete(const DosPath& path) {
  Folder* folder = nullptr;
  Item* item = nullptr;
  DriveResult found = Find(path, folder, item);
  if (found != DriveResult::kOk) return found;
  ForgetReadAhead();
  ForgetKeptBits(item->target);
  if (unlink(item->entry_path.c_str()) != 0) {
    return errno == ENOENT ? MissingOr(DriveResult::kNotFound) : ResultOfErrno(errno);
  }
  memory_attributes_.erase(item->target);
  folder->items.erase(folder->items.begin() + (item - folder->items.data()));
  return DriveResult::kOk;
}

DriveResult FolderDrive::SetAttributes(const DosPath& path, std::uint8_t attributes) {
  Folder* folder = nullptr;
  Item* item = nullptr;
  DriveResult found = Find(path, folder, item);
  if (found != DriveResult::kOk) return found;
  ForgetReadAhead();
  struct stat st{};
  if (stat(item->target.c_str(), &st) != 0) return MissingOr(ResultOfErrno(errno));
  bool read_only = (attributes & dos_attr::kReadOnly) != 0;
  // A user attribute can only be written while the owner may write.
  if (!read_only && chmod(item->target.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0) {
    return ResultOfErrno(errno);
  }
  KeepAttributes(item->target, attributes);
  if (read_only &&
      chmod(item->target.c_str(), st.st_mode & 07777 & ~(S_IWUSR | S_IWGRP | S_IWOTH)) != 0) {
    return ResultOfErrno(errno);
  }
  std::uint8_t shown = static_cast<std::uint8_t>(
      (attributes & (kKeptBits | dos_attr::kReadOnly)) |
      (item->entry.attribute & dos_attr::kDirectory));
  if (item->entry_path[item->entry_path.rfind('/') + 1] == '.') shown |= dos_attr::kHidden;
  item->entry.attribute = shown;
  return DriveResult::kOk;
}

DriveResult FolderDrive::ReadSectors(std::uint32_t, std::uint16_t, std::uint8_t*) {
  return DriveResult::kNotSupported;
}

DriveResult FolderDrive::WriteSectors(std::uint32_t, std::uint16_t, const std::uint8_t*) {
  return DriveResult::kNotSupported;
}

std::string FolderDrive::HostPathOf(const DosPath& path) {
  if (path.empty()) return root_;
  Folder* folder = nullptr;
  Item* item = nullptr;
  return Find(path, folder, item) == DriveResult::kOk ? item->entry_path : std::string();
}

}  // namespace zub::host
