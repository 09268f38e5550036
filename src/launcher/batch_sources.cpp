#include "launcher/batch_sources.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/host/folder_root.h"

namespace zub::launcher {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kHeadBytes = 512;
// Below a folder, a file of another extension is looked into only from
// this size on: the smallest floppy's, as large as archives worth finding.
constexpr std::uintmax_t kLeastContentBytes = 160 * 1024;

// The extension of a file's name (or path), in lower case, a compressed
// tar's two (".tar.gz") taken together.
std::string LowerExtension(std::string_view path) {
  std::string name(path.substr(path.rfind('/') + 1));
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* double_extension : {".tar.gz", ".tar.bz2", ".tar.xz", ".tar.zst", ".tar.lz",
                                       ".tar.lzma", ".tar.z"}) {
    if (name.ends_with(double_extension)) return double_extension;
  }
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool OneOf(const std::string& extension, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), extension) != list.end();
}

// The first bytes of the regular file name in the directory dir (or
// AT_FDCWD), opened without waiting and without following a link; nothing
// for anything else.
std::string HeadAt(int dir, const char* name) {
  const int fd = openat(dir, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::string();
  std::string head(kHeadBytes, '\0');
  struct stat st{};
  ssize_t got = -1;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) got = pread(fd, head.data(), head.size(), 0);
  close(fd);
  head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return head;
}

bool StartsWith(const std::string& head, std::string_view magic, std::size_t at = 0) {
  return head.size() >= at + magic.size() && head.compare(at, magic.size(), magic) == 0;
}

std::string DskTypeByContent(const std::string& head) {
  if (StartsWith(head, "IMD ")) return "imd";
  if (StartsWith(head, "TD") || StartsWith(head, "td")) {
    // TeleDisk's header: signature, volume sequence 0, check byte, version 1x or 2x.
    if (head.size() >= 12 && head[2] == 0 && (head[4] >= 0x10 && head[4] <= 0x2F)) return "tele";
  }
  if (StartsWith(head, "CQ\x14")) return "copyqm";
  return std::string();
}

// The archive formats that say so in their first bytes. A compressed
// stream alone (gzip, bzip2, xz) may hold anything: a compressed tar is
// known by its extension.
bool ArchiveByContent(const std::string& head) {
  using namespace std::string_view_literals;
  return StartsWith(head, "PK\x03\x04"sv) || StartsWith(head, "PK\x05\x06"sv) ||
         StartsWith(head, "7z\xBC\xAF\x27\x1C"sv) || StartsWith(head, "ustar"sv, 257) ||
         (StartsWith(head, "-lh"sv, 2) && head.size() > 6 && head[6] == '-') ||
         (StartsWith(head, "-lz"sv, 2) && head.size() > 6 && head[6] == '-');
}

// A raw image by content: a boot sector's signature word and either the
// parameter block of a FAT volume or a partition table of a hard disk.
bool RawImageByContent(const std::string& head) {
  if (head.size() < kHeadBytes || head[510] != '\x55' || head[511] != '\xAA') return false;
  const bool jump = head[0] == '\xEB' || head[0] == '\xE9';
  const bool fat_name = StartsWith(head, "FAT", 54);
  const bool partition = (static_cast<unsigned char>(head[446]) & 0x7F) == 0 && head[450] != 0;
  return (jump && (fat_name || head[13] != 0)) || partition;
}

bool RawImageExtension(const std::string& extension) {
  return OneOf(extension, {".img", ".ima", ".vfd", ".dsk", ".flp", ".hdd", ".vhd"});
}

bool ArchiveExtension(const std::string& extension) {
  return OneOf(extension, {".zip", ".lzh", ".lha", ".7z", ".tar", ".tgz", ".tbz", ".tbz2",
                           ".txz", ".tzst", ".tar.gz", ".tar.bz2", ".tar.xz", ".tar.zst",
                           ".tar.lz", ".tar.lzma", ".tar.z"});
}

bool KnownExtension(const std::string& extension) {
  return RawImageExtension(extension) || ArchiveExtension(extension) ||
         OneOf(extension, {".imd", ".td0", ".cqm"});
}

// A regular file's kind by its extension and first bytes.
SourceKind FileKind(const std::string& extension, const std::string& head) {
  if (!DskTypeByContent(head).empty() || OneOf(extension, {".imd", ".td0", ".cqm"})) {
    return SourceKind::kDskImage;
  }
  if (ArchiveExtension(extension) || ArchiveByContent(head)) return SourceKind::kArchive;
  if (RawImageExtension(extension) || RawImageByContent(head)) return SourceKind::kRawImage;
  return SourceKind::kUnknown;
}

// The search below a folder, on a few threads sharing a stack of the
// directories still to list. Each directory is opened below the folder's
// handle without following a link anywhere on the way (one swapped for a
// link while the search runs is left out like a missing one), each file
// looked at through its directory's descriptor: its type from the listing,
// a statx only where the size decides (or the listing does not tell the
// type), and an open only for a file that may be an image or an archive.
class ContainerSearch {
 public:
  ContainerSearch(const std::string& folder, bool images_only)
      : root_(RealFolder(folder)),
        shown_prefix_(folder.ends_with('/') ? folder : folder + '/'),
        images_only_(images_only) {}

  std::vector<std::string> Run() {
    if (!root_.ok()) return {};
    pending_.emplace_back();  // the folder itself
    std::vector<std::thread> helpers;
    std::exception_ptr failure;
    for (unsigned i = 1; i < kSearchThreads; ++i) {
      try {
        helpers.emplace_back([this, &failure] {
          try {
            Work();
          } catch (...) {
            Abandon(std::current_exception(), failure);
          }
        });
      } catch (const std::system_error&) {
        break;  // no more threads: fewer search
      }
    }
    try {
      Work();
    } catch (...) {
      Abandon(std::current_exception(), failure);
    }
    for (std::thread& helper : helpers) helper.join();
    if (failure) std::rethrow_exception(failure);
    std::sort(found_.begin(), found_.end());
    return std::move(found_);
  }

 private:
  static constexpr unsigned kSearchThreads = 4;

  static std::string RealFolder(const std::string& folder) {
    std::error_code error;
    const fs::path real = fs::canonical(folder, error);
    return error ? std::string() : real.string();
  }

  // Lists directories until none is left to list and none is being listed.
  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return !pending_.empty() || listing_ == 0 || abandoned_; });
      if (pending_.empty() || abandoned_) return;
      const std::string relative = std::move(pending_.back());
      pending_.pop_back();
      ++listing_;
      lock.unlock();
      std::vector<std::string> folders;
      std::vector<std::string> found;
      List(relative, folders, found);
      lock.lock();
      --listing_;
      for (std::string& folder : folders) pending_.push_back(std::move(folder));
      for (std::string& path : found) found_.push_back(std::move(path));
      if (!folders.empty() || listing_ == 0) changed_.notify_all();
    }
  }

  // A failure of the host (no memory) ends the search, to be thrown by Run.
  void Abandon(std::exception_ptr thrown, std::exception_ptr& failure) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!failure) failure = std::move(thrown);
    abandoned_ = true;
    changed_.notify_all();
  }

  // The directory at relative below the folder ("" for the folder): its
  // subdirectories to folders, its images and archives to found. One that
  // cannot be opened (no permission, gone, a link) is left out.
  void List(const std::string& relative, std::vector<std::string>& folders,
            std::vector<std::string>& found) {
    std::string full = root_.real();
    if (!relative.empty()) full += (full.ends_with('/') ? "" : "/") + relative;
    const int fd = root_.OpenInChecked(full, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    DIR* listing = fdopendir(fd);
    if (listing == nullptr) {
      close(fd);
      return;
    }
    const std::string prefix = relative.empty() ? relative : relative + '/';
    while (const dirent* entry = readdir(listing)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      Look(fd, entry->d_name, entry->d_type, prefix, folders, found);
    }
    closedir(listing);
  }

  void Look(int dir, const char* name, unsigned char type, const std::string& prefix,
            std::vector<std::string>& folders, std::vector<std::string>& found) {
    if (type == DT_DIR) return folders.push_back(prefix + name);
    if (type != DT_REG && type != DT_UNKNOWN) return;  // a link, a device, a pipe
    const std::string extension = LowerExtension(name);
    const bool known = KnownExtension(extension);
    struct statx st{};
    const bool stated = type == DT_UNKNOWN || !known;
    if (stated) {
      if (!Stat(dir, name, STATX_TYPE | STATX_SIZE, st)) return;
      if (S_ISDIR(st.stx_mode)) return folders.push_back(prefix + name);
      if (!S_ISREG(st.stx_mode)) return;
      if (!known && st.stx_size < kLeastContentBytes) return;  // too small for an image
    }
    const std::string head = HeadAt(dir, name);
    // Nothing read and no status taken: the file may be out of reach (in
    // a directory that may be listed but not searched), and is then left
    // out, as a file of another extension is.
    if (head.empty() && !stated && !Stat(dir, name, 0, st)) return;
    const SourceKind kind = FileKind(extension, head);
    const bool image = kind == SourceKind::kRawImage || kind == SourceKind::kDskImage;
    if (image || (!images_only_ && kind == SourceKind::kArchive)) {
      found.push_back(shown_prefix_ + prefix + name);
    }
  }

  static bool Stat(int dir, const char* name, unsigned mask, struct statx& st) {
    return statx(dir, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, mask, &st) == 0;
  }

  host::FolderRoot root_;
  std::string shown_prefix_;  // the folder as given and a slash, before each path found
  bool images_only_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> pending_;  // the directories to list, below the folder; the last first
  unsigned listing_ = 0;              // directories being listed
  bool abandoned_ = false;
  std::vector<std::string> found_;
};

}  // namespace

std::string DskTypeOf(const std::string& path) {
  std::string type = DskTypeByContent(HeadAt(AT_FDCWD, path.c_str()));
  if (!type.empty()) return type;
  const std::string extension = LowerExtension(path);
  if (extension == ".imd") return "imd";
  if (extension == ".td0") return "tele";
  if (extension == ".cqm") return "copyqm";
  return std::string();
}

SourceKind KindOf(const std::string& path) {
  struct stat st{};
  if (lstat(path.c_str(), &st) != 0) return SourceKind::kUnknown;
  if (S_ISDIR(st.st_mode)) return SourceKind::kFolder;
  if (!S_ISREG(st.st_mode)) return SourceKind::kUnknown;
  return FileKind(LowerExtension(path), HeadAt(AT_FDCWD, path.c_str()));
}

std::vector<std::string> ContainersBelow(const std::string& folder, bool images_only) {
  return ContainerSearch(folder, images_only).Run();
}

}  // namespace zub::launcher
