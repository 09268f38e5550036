// The boot-area scan and its cleaning over arbitrary sectors: the input's
// first 512 bytes as the boot sector of a floppy A:, the next 512 as the
// master boot record of a hard disk C: (a short input leaves the rest of
// each sector as the formatted disk has it). ScanBootSector runs in CLEAN
// mode for A: and for C:, each run must end, and a cleaning writes only the
// sectors it may: the floppy's boot sector, the hard disk's master boot
// record and one DOS boot sector, the images keeping their sizes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "fuzz/fuzz_machine.h"
#include "support/image_builder.h"
#include "sysareas/boot_scan.h"
#include "sysareas/sector_access.h"

namespace {

constexpr std::size_t kSector = 512;
using Image = std::vector<std::uint8_t>;

Image Formatted(const std::string& path, bool hard_disk) {
  if (hard_disk) zub::test::MakeHardDisk(path, 4);
  else zub::test::MakeFloppy(path, 1440, "");
  return zub::fuzz::ReadWhole(path);
}

// The formatted image with its first sector's opening bytes from the input.
Image WithFirstSector(Image image, const std::uint8_t* bytes, std::size_t size) {
  std::copy_n(bytes, std::min(size, kSector), image.begin());
  return image;
}

// The number of sectors after the first that differ; the sizes must be equal.
std::size_t LaterSectorsChanged(const Image& before, const std::string& path) {
  const Image after = zub::fuzz::ReadWhole(path);
  if (after.size() != before.size()) zub::fuzz::Fail("a boot-area run changed an image's size");
  std::size_t changed = 0;
  for (std::size_t at = kSector; at < after.size(); at += kSector) {
    changed += !std::equal(after.begin() + at, after.begin() + at + kSector, before.begin() + at);
  }
  return changed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zub;
  static const std::string floppy_path = fuzz::ScratchPath("floppy.img");
  static const std::string disk_path = fuzz::ScratchPath("hd.img");
  static const Image floppy_formatted = Formatted(floppy_path, false);
  static const Image disk_formatted = Formatted(disk_path, true);
  const Image floppy = WithFirstSector(floppy_formatted, data, size);
  const Image disk = WithFirstSector(disk_formatted, data + std::min(size, kSector),
                                     size - std::min(size, kSector));
  for (std::uint8_t drive : {0, 2}) {
    fuzz::WriteWhole(floppy_path, floppy.data(), floppy.size());
    fuzz::WriteWhole(disk_path, disk.data(), disk.size());
    // A refused image is not there, as when its drive is not given.
    std::vector<host::DriveMount> mounts;
    for (const auto& [letter, path] : {std::pair{'A', floppy_path}, std::pair{'C', disk_path}}) {
      host::DriveMount mount;
      mount.letter = letter;
      mount.source = path;
      if (host::CheckDriveMounts({mount}).empty()) mounts.push_back(mount);
    }
    fuzz::RunOnMachine(mounts, [drive](ProgramState& s) {
      s.scan_mode = 'Y';
      s.hard_disk_present = ReadHardDiskSector(s, 1);
      s.selected_drive = drive;
      ScanBootSector(s, drive);
    });
    if (LaterSectorsChanged(floppy, floppy_path) != 0) {
      fuzz::Fail("a cleaning wrote a floppy sector other than the boot sector");
    }
    if (LaterSectorsChanged(disk, disk_path) > 1) {
      fuzz::Fail("a cleaning wrote a hard-disk sector other than the two it may");
    }
  }
  return 0;
}
