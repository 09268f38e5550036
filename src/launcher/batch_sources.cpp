#include "launcher/batch_sources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace zub::launcher {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kHeadBytes = 512;
// Below a folder, a file of another extension is looked into only from
// this size on: the smallest floppy's, as large as archives worth finding.
constexpr std::uintmax_t kLeastContentBytes = 160 * 1024;

std::string LowerExtension(const std::string& path) {
  std::string name = fs::path(path).filename().string();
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

// The first bytes of a regular file (opened without waiting and without
// following a link), or nothing.
std::string HeadOf(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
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

}  // namespace

std::string DskTypeOf(const std::string& path) {
  std::string type = DskTypeByContent(HeadOf(path));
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
  const std::string extension = LowerExtension(path);
  const std::string head = HeadOf(path);
  if (!DskTypeByContent(head).empty() || OneOf(extension, {".imd", ".td0", ".cqm"})) {
    return SourceKind::kDskImage;
  }
  if (ArchiveExtension(extension) || ArchiveByContent(head)) return SourceKind::kArchive;
  if (RawImageExtension(extension) || RawImageByContent(head)) return SourceKind::kRawImage;
  return SourceKind::kUnknown;
}

std::vector<std::string> ContainersBelow(const std::string& folder, bool images_only) {
  std::vector<std::string> found;
  std::error_code error;
  fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied,
                                        error);
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    std::error_code status_error;
    if (!fs::is_regular_file(walk->symlink_status(status_error))) continue;
    const std::string path = walk->path().string();
    if (!KnownExtension(LowerExtension(path)) &&
        walk->file_size(status_error) < kLeastContentBytes) {
      continue;  // too small for an image: not worth an open to look
    }
    const SourceKind kind = KindOf(path);
    const bool image = kind == SourceKind::kRawImage || kind == SourceKind::kDskImage;
    if (image || (!images_only && kind == SourceKind::kArchive)) found.push_back(path);
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace zub::launcher
