#include "platform/host/fat/disk_image.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/byte_order.h"
#include "platform/dos.h"
#include "platform/host/folder_listing.h"
#include "platform/host/limits.h"
#include "platform/host/temporary_file.h"

namespace zub::host {

namespace {

constexpr std::uint16_t kFallbackHeads = 16;
constexpr std::uint16_t kFallbackSectorsPerTrack = 63;
constexpr std::uint16_t kPartitionTable = 446;
constexpr std::uint8_t kFatPartitionTypes[] = {0x01, 0x04, 0x06, 0x0E};
constexpr std::uint8_t kFat32PartitionTypes[] = {0x0B, 0x0C};
// Where a first partition starts: track 1 of 63, 32 or 17 sectors.
constexpr std::uint32_t kConventionalPartitionStarts[] = {63, 32, 17};

// The formats DOS writes on diskettes, for a floppy image whose boot sector
// carries no parameters.
struct StandardFloppy {
  std::uint32_t sectors;
  std::uint16_t sectors_per_track;
  std::uint16_t heads;
  std::uint8_t sectors_per_cluster;
  std::uint16_t root_entries;
  std::uint16_t sectors_per_fat;
  std::uint8_t media;
};
constexpr StandardFloppy kStandardFloppies[] = {
    {320, 8, 1, 1, 64, 1, 0xFE},    {360, 9, 1, 1, 64, 2, 0xFC},    {640, 8, 2, 2, 112, 1, 0xFF},
    {720, 9, 2, 2, 112, 2, 0xFD},   {1440, 9, 2, 2, 112, 3, 0xF9},  {2400, 15, 2, 1, 224, 7, 0xF9},
    {2880, 18, 2, 1, 224, 9, 0xF0}, {5760, 36, 2, 2, 240, 9, 0xF0},
};


// Reads whole sectors at a byte position of a host file.
bool ReadAt(const std::string& path, std::uint64_t offset, std::size_t bytes, std::uint8_t* data) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t got = ::pread(fd, data, bytes, static_cast<off_t>(offset));
  ::close(fd);
  return got == static_cast<ssize_t>(bytes);
}

bool IsFloppySize(std::uint32_t sectors) {
  return sectors >= kSmallestFloppySectors && sectors <= kLargestFloppySectors;
}

DiskGeometry GeometryOf(std::uint32_t total_sectors, std::uint16_t heads,
                        std::uint16_t sectors_per_track) {
  std::uint32_t per_cylinder = std::uint32_t{heads} * sectors_per_track;
  return DiskGeometry{static_cast<std::uint16_t>((total_sectors + per_cylinder - 1) / per_cylinder),
                      heads, sectors_per_track};
}

// A floppy by the parameters in its boot sector.
bool RecognizeFloppy(const std::uint8_t* boot, DiskImage& image, std::string& error) {
  BootParameters parameters;
  if (ParseBootSector(boot, parameters) != FatStatus::kOk) return false;
  if (!IsFloppySize(parameters.total_sectors) || parameters.sectors_per_track == 0 ||
      parameters.sectors_per_track > kMaxSectorsPerTrack || parameters.heads == 0 ||
      parameters.heads > 2) {
    return false;
  }
  if (parameters.total_sectors > image.total_sectors) {
    error = image.path + ": truncated floppy image";
    return false;
  }
  image.kind = DiskKind::kFloppy;
  image.volume = parameters;
  image.geometry =
      GeometryOf(parameters.total_sectors, parameters.heads, parameters.sectors_per_track);
  return true;
}

// A floppy of one of the standard sizes whose boot sector says nothing.
bool RecognizeStandardFloppy(DiskImage& image) {
  for (const StandardFloppy& format : kStandardFloppies) {
    if (format.sectors != image.total_sectors) continue;
    BootParameters& p = image.volume;
    p = BootParameters{kSectorBytes,
                       format.sectors_per_cluster,
                       1,
                       2,
                       format.root_entries,
                       format.sectors,
                       format.media,
                       format.sectors_per_fat,
                       format.sectors_per_track,
                       format.heads,
                       0};
    image.kind = DiskKind::kFloppy;
    image.geometry = GeometryOf(format.sectors, format.heads, format.sectors_per_track);
    return true;
  }
  return false;
}

bool IsFatPartitionType(std::uint8_t type) {
  return std::find(std::begin(kFatPartitionTypes), std::end(kFatPartitionTypes), type) !=
         std::end(kFatPartitionTypes);
}

// Whether a CHS address of the partition table names logical sector lba
// under heads x sectors (an address of cylinder 1023 stands for "beyond the
// reach of CHS" and fits every geometry).
bool AddressFits(const std::uint8_t* chs, std::uint32_t lba, std::uint32_t heads,
                 std::uint32_t sectors) {
  std::uint32_t head = chs[0];
  std::uint32_t sector = chs[1] & 0x3Fu;
  std::uint32_t cylinder = chs[2] | ((chs[1] & 0xC0u) << 2);
  if (cylinder == 1023) return true;
  return sector >= 1 && sector <= sectors && head < heads &&
         (cylinder * heads + head) * sectors + sector - 1 == lba;
}

// The geometry the partition table was written with: the first one (most
// sectors per track first) under which the start and end addresses of every
// entry name the sectors its start and length give.
bool PartitionTableGeometry(const std::uint8_t* mbr, std::uint32_t total_sectors,
                            DiskGeometry& geometry) {
  for (std::uint32_t sectors = kMaxSectorsPerTrack; sectors >= 1; --sectors) {
    for (std::uint32_t heads = 1; heads <= 255; ++heads) {
      bool fits = true;
      bool any = false;
      for (int i = 0; i < 4 && fits; ++i) {
        const std::uint8_t* entry = mbr + kPartitionTable + 16 * i;
        std::uint32_t start = DoubleWord(entry + 8);
        std::uint32_t length = DoubleWord(entry + 12);
        if (entry[4] == 0 || length == 0) continue;
        any = true;
        fits = AddressFits(entry + 1, start, heads, sectors) &&
               AddressFits(entry + 5, start + length - 1, heads, sectors);
      }
      if (any && fits) {
        geometry = GeometryOf(total_sectors, static_cast<std::uint16_t>(heads),
                              static_cast<std::uint16_t>(sectors));
        return true;
      }
    }
  }
  return false;
}

// The geometry of a hard disk: its partition table's, else the one its DOS
// volume's parameters give, else 16 heads x 63 sectors.
DiskGeometry HardDiskGeometry(const std::uint8_t* mbr, const DiskImage& image) {
  DiskGeometry geometry;
  if (PartitionTableGeometry(mbr, image.total_sectors, geometry)) return geometry;
  const BootParameters& volume = image.volume;
  if (image.has_volume && volume.sectors_per_track >= 1 &&
      volume.sectors_per_track <= kMaxSectorsPerTrack && volume.heads >= 1 &&
      volume.heads <= 255) {
    return GeometryOf(image.total_sectors, volume.heads, volume.sectors_per_track);
  }
  return GeometryOf(image.total_sectors, kFallbackHeads, kFallbackSectorsPerTrack);
}

// The FAT volume whose boot sector is at start, if the image holds one of
// at most length sectors there.
bool VolumeAt(DiskImage& image, std::uint32_t start, std::uint32_t length) {
  std::uint8_t boot[kSectorBytes];
  BootParameters parameters;
  if (start == 0 || start >= image.total_sectors ||
      !ReadAt(image.path, std::uint64_t{start} * kSectorBytes, kSectorBytes, boot) ||
      ParseBootSector(boot, parameters) != FatStatus::kOk || parameters.total_sectors > length) {
    return false;
  }
  image.volume = parameters;
  image.volume_start = start;
  return true;
}

// The volume of the first primary FAT partition that holds one. A FAT
// volume that runs past the end of the image is a truncated image.
bool PartitionVolume(const std::uint8_t* mbr, DiskImage& image, std::string& error) {
  for (int i = 0; i < 4; ++i) {
    const std::uint8_t* entry = mbr + kPartitionTable + 16 * i;
    std::uint32_t start = DoubleWord(entry + 8);
    std::uint32_t length = DoubleWord(entry + 12);
    if (!IsFatPartitionType(entry[4]) || length == 0) continue;
    if (!VolumeAt(image, start, length)) continue;
    if (std::uint64_t{start} + length > image.total_sectors) {
      error = image.path + ": truncated hard-disk image";
      return false;
    }
    return true;
  }
  return false;
}

// A boot virus may hide the partition table (encipher it, clear it): the
// volume is then looked for where a first partition conventionally starts,
// the second track of cylinder 0, as recovery tools do.
bool ConventionalVolume(DiskImage& image) {
  for (std::uint32_t start : kConventionalPartitionStarts) {
    if (VolumeAt(image, start, image.total_sectors - start)) return true;
  }
  return false;
}

void TakeAsHardDisk(const std::uint8_t* mbr, DiskImage& image) {
  image.has_volume = image.volume_start != 0;
  image.kind = DiskKind::kHardDisk;
  image.geometry = HardDiskGeometry(mbr, image);
}

// A hard disk by the FAT partition of its master boot record.
bool RecognizePartitionedDisk(const std::uint8_t* mbr, DiskImage& image, std::string& error) {
  if (!PartitionVolume(mbr, image, error)) return false;
  TakeAsHardDisk(mbr, image);
  return true;
}

// A FAT32 boot sector: 512-byte sectors, no fixed root directory, no
// 16-bit FAT size and a 32-bit one.
bool IsFat32BootSector(const std::uint8_t* boot) {
  return Word(boot + 11) == kSectorBytes && Word(boot + 17) == 0 && Word(boot + 22) == 0 &&
         DoubleWord(boot + 36) != 0;
}

std::string HexByte(std::uint8_t value) {
  static const char kHex[] = "0123456789ABCDEF";
  return {kHex[value >> 4], kHex[value & 0x0F]};
}

// What the first sector of an image shows that gives no FAT12/FAT16 volume
// of a floppy or of a partition.
std::string WhatWasFound(const std::uint8_t* first) {
  constexpr const char* kTooNew = ", which DOS of this era cannot read";
  if (IsFat32BootSector(first)) return std::string("a FAT32 volume") + kTooNew;
  BootParameters parameters;
  if (ParseBootSector(first, parameters) == FatStatus::kOk) {
    const std::string volume = "a FAT volume of " + std::to_string(parameters.total_sectors / 2) +
                               " KB without a partition table";
    if (parameters.total_sectors <= kLargestFloppySectors) {
      return volume + " whose size or geometry no diskette has";
    }
    return volume + ": larger than a 2.88 MB diskette, and a hard disk needs a master boot record";
  }
  if (first[510] == 0x55 && first[511] == 0xAA) {
    for (int i = 0; i < 4; ++i) {
      const std::uint8_t type = first[kPartitionTable + 16 * i + 4];
      if (std::find(std::begin(kFat32PartitionTypes), std::end(kFat32PartitionTypes), type) !=
          std::end(kFat32PartitionTypes)) {
        return "partition " + std::to_string(i + 1) + " is FAT32 (type " + HexByte(type) + "h)" +
               kTooNew;
      }
    }
    return "no FAT12/FAT16 partition in the master boot record";
  }
  return "no boot sector parameters and no partition table";
}

// Any other hard disk: an image with a master boot record's signature, or
// one too large for a floppy, whatever its partition table holds. Without
// a FAT volume the drive letter is a drive that cannot be read, and the
// disk is still the BIOS's first hard disk.
bool RecognizeOtherHardDisk(const std::uint8_t* mbr, DiskImage& image) {
  const bool signature = mbr[510] == 0x55 && mbr[511] == 0xAA;
  if (!signature && image.total_sectors <= kLargestFloppySectors) return false;
  if (!ConventionalVolume(image)) image.no_volume = WhatWasFound(mbr);
  TakeAsHardDisk(mbr, image);
  return true;
}

}  // namespace

bool RecognizeImage(const std::string& path, bool read_only, DiskImage& image, std::string& error) {
  image = DiskImage();
  image.path = path;
  image.read_only = read_only;
  struct stat info {};
  std::uint8_t first[kSectorBytes];
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      !ReadAt(path, 0, kSectorBytes, first)) {
    error = path + ": cannot read the disk image";
    return false;
  }
  image.total_sectors = static_cast<std::uint32_t>(info.st_size / kSectorBytes);
  error.clear();
  if (RecognizeFloppy(first, image, error)) return true;
  if (!error.empty()) return false;
  if (RecognizePartitionedDisk(first, image, error)) return true;
  if (!error.empty()) return false;
  // A floppy whose boot sector a virus replaced has no parameters left.
  if (RecognizeStandardFloppy(image)) return true;
  if (RecognizeOtherHardDisk(first, image)) return true;
  error = path + ": unknown disk image format: " + WhatWasFound(first) +
          ", and not the size of a standard diskette";
  return false;
}

namespace {

// The image file itself: a link to an image is followed, so that a commit
// replaces the image and leaves the link in place.
std::string RealImagePath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string resolved(real);
  std::free(real);
  return resolved;
}

}  // namespace

ImageStore::ImageStore(const std::string& path)
    : path_(RealImagePath(path)), work_path_(WorkingCopyOf(path_)) {}

ImageStore::~ImageStore() {
  Commit();
  CloseImage();
}

std::string ImageStore::WorkingCopyOf(const std::string& path) {
  const std::string image = RealImagePath(path);
  const std::size_t slash = image.rfind('/');
  const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
  return image.substr(0, name) + kTemporaryPrefix + "-image." + image.substr(name);
}

void ImageStore::RemoveLeftover(const std::string& path) {
  const std::string copy = WorkingCopyOf(path);
  const std::size_t slash = copy.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : copy.substr(0, slash + 1);
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return;
  RemoveIfLeftover(dir_fd, copy.c_str() + (slash == std::string::npos ? 0 : slash + 1));
  ::close(dir_fd);
}

int ImageStore::ImageFd() const {
  struct stat info {};
  if (image_fd_ >= 0 && (::fstat(image_fd_, &info) != 0 || info.st_nlink == 0)) CloseImage();
  if (image_fd_ < 0) image_fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  return image_fd_;
}

void ImageStore::CloseImage() const {
  if (image_fd_ >= 0) ::close(image_fd_);
  image_fd_ = -1;
}

std::uint8_t ImageStore::Read(std::uint64_t offset, std::size_t bytes, std::uint8_t* data) const {
  const int fd = pending() ? work_->fd() : ImageFd();
  if (fd < 0) return bios_status::kTimeout;
  const ssize_t got = ::pread(fd, data, bytes, static_cast<off_t>(offset));
  return got == static_cast<ssize_t>(bytes) ? bios_status::kOk : bios_status::kSectorNotFound;
}

std::uint8_t ImageStore::Write(std::uint64_t offset, std::size_t bytes, const std::uint8_t* data) {
  if (!pending()) {
    if (std::uint8_t status = MakeWorkingCopy(); status != bios_status::kOk) return status;
  }
  const ssize_t put = ::pwrite(work_->fd(), data, bytes, static_cast<off_t>(offset));
  return put == static_cast<ssize_t>(bytes) ? bios_status::kOk : bios_status::kSectorNotFound;
}

namespace {

// A host refusal to write: the disk is write-protected.
bool Refused(int error) { return error == EACCES || error == EROFS || error == EPERM; }

// The directory holding path, open.
int OpenDirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::uint8_t ImageStore::MakeWorkingCopy() {
  // Never creates the image: a vanished image stays vanished; one the host
  // will not let us write is a protected disk.
  const int image = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
  if (image < 0) return Refused(errno) ? bios_status::kWriteProtected : bios_status::kTimeout;
  struct stat info {};
  if (::fstat(image, &info) != 0) {
    ::close(image);
    return bios_status::kTimeout;
  }
  dir_fd_ = OpenDirectoryOf(path_);
  auto work = std::make_unique<TemporaryFile>();
  if (dir_fd_ < 0 || !work->MakeIn(dir_fd_)) {
    const int error = errno;
    ::close(image);
    DropWorkingCopy();
    return Refused(error) ? bios_status::kWriteProtected : bios_status::kTimeout;
  }
  const bool copied = CopyKeepingHoles(image, work->fd(), info.st_size, reflinked_);
  ::close(image);
  // The copy gets the image's mode, and its owner where the host lets us
  // give it (a user's image written by root).
  const bool owned = ::fchown(work->fd(), info.st_uid, info.st_gid) == 0 || errno == EPERM;
  if (!copied || !owned || ::fchmod(work->fd(), info.st_mode & 07777) != 0) {
    DropWorkingCopy();
    return bios_status::kTimeout;
  }
  work_ = std::move(work);
  return bios_status::kOk;
}

void ImageStore::DropWorkingCopy() {
  work_.reset();
  if (dir_fd_ >= 0) ::close(dir_fd_);
  dir_fd_ = -1;
}

bool ImageStore::Commit() {
  if (!pending()) return true;
  struct stat info {};
  const bool image_there = ::stat(path_.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  const bool made = image_there && ::fsync(work_->fd()) == 0 &&
                    work_->Replace(NameOf(path_), NameOf(work_path_));
  DropWorkingCopy();
  // The name leads to the new image now.
  CloseImage();
  return made;
}

std::uint8_t BiosDisk::Read(std::uint32_t sector, std::uint16_t count, std::uint8_t* data) const {
  if (std::uint64_t{sector} + count > image_.total_sectors) return bios_status::kSectorNotFound;
  return store_.Read(std::uint64_t{sector} * kSectorBytes, std::size_t{count} * kSectorBytes,
                     data);
}

std::uint8_t BiosDisk::Write(std::uint32_t sector, std::uint16_t count,
                             const std::uint8_t* data) const {
  if (image_.read_only) return bios_status::kWriteProtected;
  if (std::uint64_t{sector} + count > image_.total_sectors) return bios_status::kSectorNotFound;
  const std::uint8_t status = store_.Write(std::uint64_t{sector} * kSectorBytes,
                                           std::size_t{count} * kSectorBytes, data);
  if (status == bios_status::kOk) sectors_written_ += count;
  return status;
}

bool BiosDisk::ToChs(std::uint32_t sector, std::uint16_t& cx, std::uint8_t& head) const {
  const DiskGeometry& g = image_.geometry;
  std::uint32_t cylinder = sector / (std::uint32_t{g.heads} * g.sectors_per_track);
  if (cylinder > 1023 || sector >= image_.total_sectors) return false;
  head = static_cast<std::uint8_t>(sector / g.sectors_per_track % g.heads);
  std::uint32_t in_track = sector % g.sectors_per_track + 1;
  cx = static_cast<std::uint16_t>(((cylinder & 0xFF) << 8) | ((cylinder >> 2) & 0xC0) | in_track);
  return true;
}

namespace {

constexpr std::uint8_t kExtensionsCheck = 0x41;
constexpr std::uint8_t kDriveParameters = 0x48;
// The extended drive parameters up to the bytes per sector, as the
// extensions' first version returns them.
constexpr std::uint16_t kDriveParametersBytes = 0x1A;

void Answer(DiskRegisters& registers, std::uint8_t status, std::uint8_t al) {
  registers.carry = status != bios_status::kOk;
  registers.ax = static_cast<std::uint16_t>((status << 8) | al);
}

// Version 1.x of the extensions, with the fixed-disk subset (CX bit 0), of
// which this BIOS serves 48h; 42h to 47h answer invalid function.
void AnswerExtensionsCheck(DiskRegisters& registers) {
  if (registers.bx != 0x55AA) return Answer(registers, bios_status::kInvalidFunction, 0);
  registers.ax = 0x0100;  // AH the version
  registers.bx = 0xAA55;
  registers.cx = 0x0001;
  registers.carry = false;
}

// The buffer's first word gives its size; the disk's sector count goes in
// as a 64-bit number at 10h.
void AnswerDriveParameters(const DiskImage& image, DiskRegisters& registers) {
  std::uint8_t* p = registers.buffer;
  if (p == nullptr || Word(p) < kDriveParametersBytes) {
    return Answer(registers, bios_status::kInvalidFunction, 0);
  }
  const DiskGeometry& g = image.geometry;
  std::memset(p, 0, kDriveParametersBytes);
  PutWord(p, kDriveParametersBytes);
  PutWord(p + 0x02, 0x0002);  // the geometry is valid
  PutDoubleWord(p + 0x04, g.cylinders);
  PutDoubleWord(p + 0x08, g.heads);
  PutDoubleWord(p + 0x0C, g.sectors_per_track);
  PutDoubleWord(p + 0x10, image.total_sectors);  // the high double word stays 0
  PutWord(p + 0x18, kSectorBytes);
  Answer(registers, bios_status::kOk, 0);
}

}  // namespace

void BiosDisk::Service(DiskRegisters& registers) const {
  std::uint8_t function = static_cast<std::uint8_t>(registers.ax >> 8);
  if (function == kExtensionsCheck) return AnswerExtensionsCheck(registers);
  if (function == kDriveParameters) return AnswerDriveParameters(image_, registers);
  std::uint8_t count = static_cast<std::uint8_t>(registers.ax);
  std::uint16_t cylinder =
      static_cast<std::uint16_t>((registers.cx >> 8) | ((registers.cx & 0xC0) << 2));
  std::uint16_t in_track = registers.cx & 0x3F;
  std::uint16_t head = registers.dx >> 8;
  const DiskGeometry& g = image_.geometry;
  std::uint8_t status = bios_status::kSectorNotFound;
  if (count != 0 && in_track >= 1 && in_track <= g.sectors_per_track && head < g.heads) {
    std::uint32_t sector =
        (std::uint32_t{cylinder} * g.heads + head) * g.sectors_per_track + in_track - 1;
    status = function == 0x02 ? Read(sector, count, registers.buffer)
                              : Write(sector, count, registers.buffer);
  }
  registers.carry = status != bios_status::kOk;
  std::uint8_t transferred = registers.carry ? 0 : count;
  registers.ax = static_cast<std::uint16_t>((status << 8) | transferred);
}

const BiosDisk* MachineDiskService::Disk(std::uint8_t number) const {
  for (const BiosDisk* disk : disks_) {
    if (disk->number() == number) return disk;
  }
  return nullptr;
}

void MachineDiskService::Handle(DiskRegisters& registers) {
  std::uint8_t function = static_cast<std::uint8_t>(registers.ax >> 8);
  if (function != 0x02 && function != 0x03 && function != kExtensionsCheck &&
      function != kDriveParameters) {
    registers.ax =
        static_cast<std::uint16_t>((bios_status::kInvalidFunction << 8) | (registers.ax & 0x00FF));
    registers.carry = true;
    return;
  }
  const BiosDisk* disk = Disk(static_cast<std::uint8_t>(registers.dx));
  if (disk == nullptr) {
    registers.ax = static_cast<std::uint16_t>(bios_status::kTimeout << 8);
    registers.carry = true;
    return;
  }
  disk->Service(registers);
}

std::uint16_t BiosDiskBus::NumberFor(DiskKind kind, char letter) const {
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  if (kind == DiskKind::kFloppy) {
    if (letter == 'A' || letter == 'B') return static_cast<std::uint16_t>(letter - 'A');
    return kNoNumber;
  }
  std::uint16_t number = 0x80;
  while (service_.Disk(static_cast<std::uint8_t>(number)) != nullptr) ++number;
  return number;
}

DriveResult BiosSectorRoute::Transfer(std::uint8_t function, std::uint32_t sector) {
  DiskRegisters registers;
  std::uint8_t head = 0;
  if (!disk_.ToChs(disk_.image().volume_start + sector, registers.cx, head)) {
    return DriveResult::kIoError;
  }
  const DosSectorBuffer& buffer = bus_.sector_buffer();
  registers.ax = static_cast<std::uint16_t>((function << 8) | 1);
  registers.dx = static_cast<std::uint16_t>((head << 8) | disk_.number());
  registers.es = buffer.segment;
  registers.bx = buffer.offset;
  registers.buffer = buffer.bytes;
  bus_.Vector()->Handle(registers);
  if (!registers.carry) return DriveResult::kOk;
  return FromStatus(static_cast<std::uint8_t>(registers.ax >> 8));
}

DriveResult BiosSectorRoute::FromStatus(std::uint8_t status) {
  if (status == bios_status::kOk) return DriveResult::kOk;
  if (status == bios_status::kWriteProtected) return DriveResult::kWriteProtect;
  return DriveResult::kIoError;
}

bool BiosSectorRoute::InOneRun(std::uint32_t sector, std::uint16_t count) {
  std::uint16_t cx = 0;
  std::uint8_t head = 0;
  return count > 1 && bus_.Vector() == &bus_.service() &&
         bus_.service().Disk(disk_.number()) == &disk_ &&
         disk_.ToChs(disk_.image().volume_start + sector + count - 1, cx, head);
}

DriveResult BiosSectorRoute::ReadSectors(std::uint32_t sector, std::uint16_t count,
                                         std::uint8_t* data) {
  if (InOneRun(sector, count)) {
    const std::uint8_t status = disk_.Read(disk_.image().volume_start + sector, count, data);
    if (status == bios_status::kOk) {
      std::memcpy(bus_.sector_buffer().bytes, data + (count - 1) * kSectorBytes, kSectorBytes);
    }
    return FromStatus(status);
  }
  for (std::uint16_t i = 0; i < count; ++i) {
    if (DriveResult result = Transfer(0x02, sector + i); Failed(result)) return result;
    std::memcpy(data + i * kSectorBytes, bus_.sector_buffer().bytes, kSectorBytes);
  }
  return DriveResult::kOk;
}

DriveResult BiosSectorRoute::WriteSectors(std::uint32_t sector, std::uint16_t count,
                                          const std::uint8_t* data) {
  if (InOneRun(sector, count)) {
    std::memcpy(bus_.sector_buffer().bytes, data + (count - 1) * kSectorBytes, kSectorBytes);
    return FromStatus(disk_.Write(disk_.image().volume_start + sector, count, data));
  }
  for (std::uint16_t i = 0; i < count; ++i) {
    std::memcpy(bus_.sector_buffer().bytes, data + i * kSectorBytes, kSectorBytes);
    if (DriveResult result = Transfer(0x03, sector + i); Failed(result)) return result;
  }
  return DriveResult::kOk;
}

}  // namespace zub::host
