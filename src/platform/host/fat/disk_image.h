// Disk image files as the disks of the host machine: recognising floppy and
// partitioned hard-disk images, their CHS geometry, and the BIOS disk
// service (interrupt 13h, functions 02h and 03h) over them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/host/fat/fat_volume.h"
#include "platform/host/temporary_file.h"

namespace zub::host {

// BIOS disk-service status codes (AH on return).
namespace bios_status {
inline constexpr std::uint8_t kOk = 0x00;
inline constexpr std::uint8_t kInvalidFunction = 0x01;
inline constexpr std::uint8_t kWriteProtected = 0x03;
inline constexpr std::uint8_t kSectorNotFound = 0x04;
// A drive that is not there, or whose image went away: the drive did not
// answer in time.
inline constexpr std::uint8_t kTimeout = 0x80;
}  // namespace bios_status

struct DiskGeometry {
  std::uint16_t cylinders = 0;
  std::uint16_t heads = 0;
  std::uint16_t sectors_per_track = 0;
};

enum class DiskKind { kFloppy, kHardDisk };

// A recognised image: the whole file is one BIOS disk; the DOS volume of
// the drive letter starts at volume_start. A hard disk may have none (its
// partition table hidden by a boot virus, or no FAT partition): the letter
// is then a drive that cannot be read.
struct DiskImage {
  std::string path;
  bool read_only = false;
  DiskKind kind = DiskKind::kFloppy;
  DiskGeometry geometry;
  std::uint32_t total_sectors = 0;  // whole 512-byte sectors in the file
  bool has_volume = true;
  std::string no_volume;  // without a volume: what the first sector showed instead
  std::uint32_t volume_start = 0;
  BootParameters volume;
};

// Recognises the image at path; on failure returns false with a one-line
// message naming it. A floppy image (160 KB to 2.88 MB) is known by its
// boot sector's parameters; one whose boot sector holds none (a boot virus
// may have put its own there) by its size, as one of the standard formats.
// A hard-disk image has a master boot record whose first primary partition
// of type 01h, 04h, 06h or 0Eh that holds a FAT12/FAT16 volume gives the
// volume; without one, a FAT volume at sector 63, 32 or 17 (where a first
// partition conventionally starts) does; without that the disk has no
// volume. Any image with a master boot record's signature, or larger than
// a floppy, is a hard disk. Its geometry comes from the partition table's
// addresses, else from the volume's parameters, else 16 heads x 63.
bool RecognizeImage(const std::string& path, bool read_only, DiskImage& image, std::string& error);

// The image file of a disk, written copy-on-write so that the file is a
// whole, consistent disk whenever the program is killed. The first write
// after a commit makes a working copy beside the image (a nameless, marked
// temporary file, temporary_file.h: a reflink where the host's file system
// has them, else a copy of the data extents, so holes stay holes); every
// read and write then goes to the copy, and Commit links it in under
// WorkingCopyOf's name and makes it the image in one rename (synced, with
// the image's mode). Without a write nothing is copied. The image is kept
// open for reading and opened again once its name no longer leads to the
// open file (a commit renamed the copy over it, or it was removed), so one
// that goes away mid-run fails like a drive that does not answer, and a
// working copy is never renamed over a vanished image.
class ImageStore {
 public:
  // The store of the image at path (a link to it followed).
  explicit ImageStore(const std::string& path);
  ImageStore(const ImageStore&) = delete;
  ImageStore& operator=(const ImageStore&) = delete;
  // The disk goes at the end of the run: what was written lasts.
  ~ImageStore();

  // The name the working copy has between the link and the rename of a
  // commit: hidden, beside the image (the file a link leads to).
  static std::string WorkingCopyOf(const std::string& path);
  // Removes a working copy a killed run left beside the image (between the
  // link and the rename of a commit): only one that carries the mark.
  static void RemoveLeftover(const std::string& path);

  // Bytes at a position; BIOS statuses.
  std::uint8_t Read(std::uint64_t offset, std::size_t bytes, std::uint8_t* data) const;
  std::uint8_t Write(std::uint64_t offset, std::size_t bytes, const std::uint8_t* data);
  // Makes the writes since the last commit the image's; false when they
  // could not be (the image vanished, the host refused): they are dropped.
  bool Commit();
  // Whether the disk answers: a working copy is there, or the image still is.
  bool Answers() const { return pending() || ImageFd() >= 0; }
  bool pending() const { return work_ != nullptr; }
  // Whether the working copy was a reflink: a commit per write is then as
  // cheap as the writes themselves.
  bool reflinked() const { return reflinked_; }

 private:
  std::uint8_t MakeWorkingCopy();
  void DropWorkingCopy();
  // The image open for reading (-1 when it is gone): the file open now
  // while it still has a name, else the file the name leads to.
  int ImageFd() const;
  void CloseImage() const;

  std::string path_;
  std::string work_path_;
  int dir_fd_ = -1;  // the image's directory, while a working copy is made
  std::unique_ptr<TemporaryFile> work_;
  bool reflinked_ = false;
  mutable int image_fd_ = -1;
};

// One image as a BIOS disk, its sectors in the image's store.
class BiosDisk {
 public:
  BiosDisk(std::uint8_t number, DiskImage image)
      : number_(number), image_(std::move(image)), store_(image_.path) {}

  std::uint8_t number() const { return number_; }
  const DiskImage& image() const { return image_; }
  // Whole-disk sectors by logical number; answers a BIOS status.
  std::uint8_t Read(std::uint32_t sector, std::uint16_t count, std::uint8_t* data) const;
  std::uint8_t Write(std::uint32_t sector, std::uint16_t count, const std::uint8_t* data) const;
  // Interrupt 13h functions 02h and 03h on this disk, the extensions check
  // (41h) and the extended drive parameters (48h, its sector count).
  void Service(DiskRegisters& registers) const;
  // The registers CX and DH of a logical sector (false when outside the
  // geometry).
  bool ToChs(std::uint32_t sector, std::uint16_t& cx, std::uint8_t& head) const;
  // Sectors written so far, by whoever wrote them.
  std::uint64_t sectors_written() const { return sectors_written_; }
  // Makes the writes so far the image's (see ImageStore::Commit).
  bool Commit() const { return store_.Commit(); }
  // Whether the disk's image is still there to read.
  bool Answers() const { return store_.Answers(); }
  // Whether committing after every change costs little: a floppy is copied
  // in a moment, and a reflinked copy of any size costs nothing.
  bool CheapCommits() const { return image_.kind == DiskKind::kFloppy || store_.reflinked(); }

 private:
  std::uint8_t number_;
  DiskImage image_;
  mutable ImageStore store_;
  mutable std::uint64_t sectors_written_ = 0;
};

// The machine's own BIOS disk service: the handler the vector holds at
// start. Drives without a disk answer timeout (80h); functions other than
// 02h, 03h, 41h and 48h answer invalid function (01h), AL unchanged.
class MachineDiskService final : public DiskServiceHandler {
 public:
  void Attach(const BiosDisk* disk) { disks_.push_back(disk); }
  const BiosDisk* Disk(std::uint8_t number) const;
  void Handle(DiskRegisters& registers) override;

 private:
  std::vector<const BiosDisk*> disks_;
};

// DOS's sector buffer: the 512 bytes of real-mode memory through which the
// machine's DOS moves every sector of an image drive, and their address,
// handed to the disk service as ES:BX (with DiskRegisters::buffer pointing
// at the same bytes). So a handler on the vector finds the data at ES:BX in
// the machine's memory, as on DOS.
struct DosSectorBuffer {
  std::uint8_t* bytes = nullptr;
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};

// The BIOS disks of one machine: the machine's own disk service, the
// handler now on the disk-service vector and DOS's sector buffer. Image drives attach their disks
// here; floppy images on A: and B: become 00h and 01h, hard-disk images
// 80h, 81h, ... in the order they attach; other floppies get no number.
class BiosDiskBus {
 public:
  using VectorSource = std::function<DiskServiceHandler*()>;
  BiosDiskBus() = default;
  BiosDiskBus(const BiosDiskBus&) = delete;
  BiosDiskBus& operator=(const BiosDiskBus&) = delete;

  // Until a vector source is set (or while it holds nothing), transfers go
  // to the machine's own service.
  void SetVectorSource(VectorSource vector) { vector_ = std::move(vector); }
  DiskServiceHandler* Vector() {
    DiskServiceHandler* handler = vector_ ? vector_() : nullptr;
    return handler != nullptr ? handler : &service_;
  }
  MachineDiskService& service() { return service_; }
  // The BIOS number for an image of this kind on this drive letter, or
  // kNoNumber.
  static constexpr std::uint16_t kNoNumber = 0x100;
  std::uint16_t NumberFor(DiskKind kind, char letter) const;
  void Attach(const BiosDisk* disk) { service_.Attach(disk); }
  // Until the machine places DOS's sector buffer in its memory, a buffer of
  // the bus's own at 0000:0000 stands in (a drive without a machine).
  void PlaceSectorBuffer(DosSectorBuffer buffer) { sector_buffer_ = buffer; }
  const DosSectorBuffer& sector_buffer() const { return sector_buffer_; }

 private:
  MachineDiskService service_;
  VectorSource vector_;
  std::uint8_t own_sector_[kSectorBytes] = {};
  DosSectorBuffer sector_buffer_{own_sector_, 0, 0};
};

// The sectors of a DOS volume on a BIOS disk, moved one at a time through
// DOS's sector buffer and the handler the disk-service vector holds at the
// moment of the transfer (function 02h or 03h, AL = 1, CHS from the disk's
// geometry), so that a handler the program installs sees them. A write-
// protected disk answers kWriteProtect; any other failure (not ready, sector
// not found, a sector past the geometry) kIoError. While the vector holds
// the machine's own service, a run of sectors moves in one transfer (the
// last of them left in DOS's sector buffer, as one at a time leaves it).
class BiosSectorRoute final : public SectorDevice {
 public:
  BiosSectorRoute(const BiosDisk& disk, BiosDiskBus& bus) : disk_(disk), bus_(bus) {}

  DriveResult ReadSectors(std::uint32_t sector, std::uint16_t count, std::uint8_t* data) override;
  DriveResult WriteSectors(std::uint32_t sector, std::uint16_t count,
                           const std::uint8_t* data) override;

 private:
  // One sector between the disk and DOS's sector buffer.
  DriveResult Transfer(std::uint8_t function, std::uint32_t sector);
  // Whether count sectors from sector go in one transfer of the machine's
  // own service: no other handler on the vector, all within the geometry.
  bool InOneRun(std::uint32_t sector, std::uint16_t count);
  static DriveResult FromStatus(std::uint8_t status);

  const BiosDisk& disk_;
  BiosDiskBus& bus_;
};

}  // namespace zub::host
