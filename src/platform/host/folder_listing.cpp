#include "platform/host/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <numeric>

#include "platform/host/alias83.h"

namespace zub::host {

namespace {

constexpr std::uint8_t kKeptBits = dos_attr::kHidden | dos_attr::kSystem | dos_attr::kArchive;

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool Within(const std::string& path, const std::string& folder) {
  return path == folder || path.compare(0, folder.size() + 1, folder + "/") == 0;
}

// The local time of a host time stamp. localtime_r takes the C library's
// time-zone lock on every call, and readers on several threads would queue
// on it, so each thread keeps the local time at the start of the quarter
// hours it met last. Within a quarter hour that starts and ends in the same
// local hour with the same offset from UTC, local time runs on with the
// seconds; any other quarter hour (one holding a change of offset) asks
// the library each time. The time zone is the one the run started with.
std::tm LocalTimeOf(std::time_t when) {
  constexpr std::time_t kQuarter = 900;
  struct Quarter {
    std::time_t start = 0;
    bool known = false;
    bool even = false;
    std::tm local{};
  };
  thread_local Quarter quarters[64];
  const std::time_t start = when - ((when % kQuarter) + kQuarter) % kQuarter;
  Quarter& quarter = quarters[static_cast<std::uint64_t>(start / kQuarter) % 64];
  if (!quarter.known || quarter.start != start) {
    const std::time_t last = start + kQuarter - 1;
    std::tm at_last{};
    localtime_r(&start, &quarter.local);
    localtime_r(&last, &at_last);
    quarter.start = start;
    quarter.known = true;
    quarter.even = at_last.tm_gmtoff == quarter.local.tm_gmtoff &&
                   at_last.tm_hour == quarter.local.tm_hour &&
                   at_last.tm_yday == quarter.local.tm_yday;
  }
  std::tm local{};
  if (!quarter.even) {
    localtime_r(&when, &local);
    return local;
  }
  local = quarter.local;
  const long seconds = local.tm_min * 60L + local.tm_sec + static_cast<long>(when - start);
  local.tm_min = static_cast<int>(seconds / 60);
  local.tm_sec = static_cast<int>(seconds % 60);
  return local;
}

void DosTimeOf(std::time_t when, std::uint16_t& time, std::uint16_t& date) {
  const std::tm local = LocalTimeOf(when);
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

// user.DOSATTRIB as read: size > 0 with the text, else 0 or -1 with errno
// in error.
struct AttributeText {
  ssize_t size = -1;
  int error = 0;
  char value[16] = {};
};

AttributeText ReadAttribute(const ListingContext& context, const std::string& host) {
  AttributeText text;
  const int fd = context.folder->Open(host, O_RDONLY | O_NONBLOCK);
  if (fd < 0) {
    text.error = errno;
    return text;
  }
  text.size = fgetxattr(fd, kDosAttributeName, text.value, sizeof text.value - 1);
  text.error = text.size < 0 ? errno : 0;
  close(fd);
  return text;
}

#ifdef __x86_64__
// getxattrat(2) (Linux 6.13): the attribute of a name in an open directory,
// without walking the whole path again.
constexpr long kGetXattrAt = 464;
struct XattrArgs {
  std::uint64_t value;
  std::uint32_t size;
  std::uint32_t flags;
};
std::atomic<bool> no_getxattrat{false};
#endif

// The attribute of the entry name of the open directory dir_fd; none when
// the kernel cannot tell it that way (the caller then asks by path).
std::optional<AttributeText> ReadAttributeAt(int dir_fd, const char* name) {
#ifdef __x86_64__
  if (!no_getxattrat.load(std::memory_order_relaxed)) {
    AttributeText text;
    XattrArgs args{reinterpret_cast<std::uintptr_t>(text.value), sizeof text.value - 1, 0};
    text.size = syscall(kGetXattrAt, dir_fd, name, AT_SYMLINK_NOFOLLOW, kDosAttributeName, &args,
                        sizeof args);
    text.error = text.size < 0 ? errno : 0;
    const bool answered = text.size >= 0 || text.error == ENODATA || text.error == ENOTSUP ||
                          text.error == ERANGE;
    if (answered) return text;
    // Not there, or refused by a filter of system calls: the path way then.
    if (text.error == ENOSYS || text.error == EPERM) no_getxattrat = true;
  }
#else
  (void)dir_fd;
  (void)name;
#endif
  return std::nullopt;
}

// The hidden, system and archive bits of an item from its user.DOSATTRIB,
// else what memory keeps for what it stands for, else archive for a file
// and nothing for a directory. A link shows its target's attributes.
std::uint8_t KeptBits(const ListingContext& context, const FolderListing& folder, int dir_fd,
                      const FolderItem& item, bool directory) {
  std::optional<AttributeText> read_at;
  if (item.link_target.empty()) read_at = ReadAttributeAt(dir_fd, item.host_name.c_str());
  const AttributeText text = read_at ? *read_at : ReadAttribute(context, folder.Target(item));
  const auto fallback = static_cast<std::uint8_t>(directory ? 0 : dos_attr::kArchive);
  if (text.size > 0) return static_cast<std::uint8_t>(std::strtoul(text.value, nullptr, 16) & kKeptBits);
  if (text.size == 0 || text.error == ENODATA) return fallback;
  std::optional<std::uint8_t> kept = context.memory->Get(folder.Target(item));
  return kept ? *kept : fallback;
}

// A temporary file a run made (it carries the mark): never shown, and
// removed on a writable mount once its process is gone.
bool IsTemporary(const ListingContext& context, int dir_fd, const char* name) {
  if (std::strncmp(name, kTemporaryPrefix, std::strlen(kTemporaryPrefix)) != 0) return false;
  bool gone = false;
  if (!IsMarkedTemporary(dir_fd, name, gone)) return false;
  if (gone && !context.read_only) unlinkat(dir_fd, name, 0);
  return true;
}

// The item of one host entry; false when the entry is not shown.
bool MakeItem(const ListingContext& context, const FolderListing& folder, int dir_fd,
              const std::string& name, struct stat st, FolderItem& item) {
  item.host_name = name;
  const bool link = S_ISLNK(st.st_mode);
  if (link) {
    item.link_target = RealPath(folder.real + "/" + name);
    const std::string& target = item.link_target;
    if (target.empty() || !Within(target, context.root)) return false;
    if (!context.folder->Stat(target, st)) return false;
    if (S_ISDIR(st.st_mode)) {
      for (const FolderChain* on_the_way = folder.chain.get(); on_the_way != nullptr;
           on_the_way = on_the_way->up.get()) {
        if (Within(on_the_way->real, target)) return false;
      }
    }
  }
  bool directory = S_ISDIR(st.st_mode);
  if (!directory && !S_ISREG(st.st_mode)) return false;
  std::uint8_t attribute = KeptBits(context, folder, dir_fd, item, directory);
  if (directory) attribute |= dos_attr::kDirectory;
  if ((st.st_mode & S_IWUSR) == 0) attribute |= dos_attr::kReadOnly;
  if (name[0] == '.') attribute |= dos_attr::kHidden;
  item.entry.attribute = attribute;
  item.entry.size = directory ? 0 : static_cast<std::uint32_t>(std::min<off_t>(st.st_size, UINT32_MAX));
  DosTimeOf(st.st_mtime, item.entry.time, item.entry.date);
  return true;
}

// The shown entries of an open directory stream, under their host names.
int ReadItems(const ListingContext& context, const FolderListing& listing, DIR* stream,
              std::vector<FolderItem>& items, std::vector<std::string>& host_names) {
  for (;;) {
    errno = 0;
    dirent* found = readdir(stream);
    if (found == nullptr) return errno != 0 ? EIO : 0;
    const char* name = found->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (IsTemporary(context, dirfd(stream), name)) continue;
    // An entry that cannot be looked at is shown as nothing.
    struct stat st{};
    if (fstatat(dirfd(stream), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    FolderItem item;
    if (!MakeItem(context, listing, dirfd(stream), name, st, item)) continue;
    items.push_back(std::move(item));
    host_names.emplace_back(name);
  }
}

// "." and "..": the directory itself, and the one above as the walk came.
void AddDotEntries(FolderListing& listing, const struct stat& own) {
  for (const char* dots : {".", ".."}) {
    FolderItem& item = listing.items.emplace_back();
    item.entry.name = dots;
    item.entry.attribute = dos_attr::kDirectory;
    item.link_target = listing.real;
    DosTimeOf(own.st_mtime, item.entry.time, item.entry.date);
  }
}

}  // namespace

bool FolderStamp::operator==(const FolderStamp& other) const {
  return device == other.device && inode == other.inode && SameTime(modified, other.modified) &&
         SameTime(changed, other.changed);
}

FolderStamp FolderStamp::Of(const struct stat& st) {
  return FolderStamp{st.st_dev, st.st_ino, st.st_mtim, st.st_ctim};
}

bool StillAsStamped(const ListingContext& context, const FolderStamp& stamp,
                    const std::string& dir) {
  struct stat st{};
  return context.folder->Stat(dir, st) && FolderStamp::Of(st) == stamp;
}

std::shared_ptr<const FolderChain> FolderChain::Below(std::shared_ptr<const FolderChain> up,
                                                      std::string real) {
  return std::make_shared<const FolderChain>(FolderChain{std::move(real), std::move(up)});
}

bool FolderChain::Same(const FolderChain* a, const FolderChain* b) {
  for (; a != b; a = a->up.get(), b = b->up.get()) {
    if (a == nullptr || b == nullptr || a->real != b->real) return false;
  }
  return true;
}

std::string FolderListing::EntryPath(const FolderItem& item) const {
  return item.host_name.empty() ? real : real + "/" + item.host_name;
}

std::string FolderListing::Target(const FolderItem& item) const {
  return item.link_target.empty() ? EntryPath(item) : item.link_target;
}

const FolderItem* FolderListing::Named(std::string_view name) const {
  // After "." and ".." the items are sorted by name.
  auto named = std::find_if(items.begin(), items.end(),
                            [](const FolderItem& i) { return i.entry.name[0] != '.'; });
  auto at = std::lower_bound(named, items.end(), name, [](const FolderItem& i, std::string_view n) {
    return i.entry.name < n;
  });
  return at != items.end() && at->entry.name == name ? &*at : nullptr;
}

const FolderItem* FolderListing::Named(std::string_view name, std::size_t& last) const {
  const std::size_t end = std::min(items.size(), last + 1 + kNamesLookedAhead);
  for (std::size_t i = last; i < end; ++i) {
    if (items[i].entry.name == name && items[i].entry.name[0] != '.') {
      last = i;
      return &items[i];
    }
  }
  const FolderItem* item = Named(name);
  if (item != nullptr) last = IndexOf(*item);
  return item;
}

std::optional<std::uint8_t> AttributeMemory::Get(const std::string& host) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto kept = bits_.find(host);
  if (kept == bits_.end()) return std::nullopt;
  return kept->second;
}

void AttributeMemory::Set(const std::string& host, std::uint8_t bits) {
  std::lock_guard<std::mutex> lock(mutex_);
  bits_[host] = static_cast<std::uint8_t>(bits & kKeptBits);
}

void AttributeMemory::Erase(const std::string& host) {
  std::lock_guard<std::mutex> lock(mutex_);
  bits_.erase(host);
}

std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : std::string();
}

int ReadFolderListing(const ListingContext& context, FolderListing& listing) {
  listing.items.clear();
  int fd = context.folder->Open(listing.real, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return errno;
  struct stat own{};
  DIR* stream = fstat(fd, &own) == 0 ? fdopendir(fd) : nullptr;
  if (stream == nullptr) {
    close(fd);
    return EIO;
  }
  std::vector<FolderItem> found;
  std::vector<std::string> host_names;
  int failed = ReadItems(context, listing, stream, found, host_names);
  closedir(stream);
  if (failed != 0) return failed;

  std::vector<std::string> dos_names = DosNamesFor(host_names);
  std::vector<std::uint32_t> by_name(found.size());
  std::iota(by_name.begin(), by_name.end(), 0u);
  std::sort(by_name.begin(), by_name.end(),
            [&](std::uint32_t a, std::uint32_t b) { return dos_names[a] < dos_names[b]; });
  listing.items.reserve(found.size() + 2);
  if (listing.chain != nullptr && listing.chain->up != nullptr) AddDotEntries(listing, own);
  for (std::uint32_t i : by_name) {
    FolderItem& item = listing.items.emplace_back(std::move(found[i]));
    item.entry.name = std::move(dos_names[i]);
  }
  listing.stamp = FolderStamp::Of(own);
  return 0;
}

}  // namespace zub::host
