// A disk image of arbitrary bytes as drive A: image recognition, the FAT
// volume's mount and tree check, and a SCAN of the whole drive (the walk
// through the DOS services, every file opened and read). Nothing may crash,
// hang or grow without bound, and the scan must leave the image as it was.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_machine.h"
#include "scan/directory_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zub;
  static const std::string path = fuzz::ScratchPath("disk.img");
  fuzz::WriteWhole(path, data, size);
  host::DriveMount mount;
  mount.letter = 'A';
  mount.source = path;
  // A refused image has had its recognition run, and that is all.
  if (!host::CheckDriveMounts({mount}).empty()) return 0;
  fuzz::RunOnMachine({mount}, [](ProgramState& s) {
    s.scan_mode = 'N';
    const PString pattern("*.*");
    CountTree(s, pattern);
    ScanTree(s, pattern);
  });
  const std::vector<std::uint8_t> after = fuzz::ReadWhole(path);
  if (after.size() != size || !std::equal(after.begin(), after.end(), data)) {
    fuzz::Fail("a scan changed the image");
  }
  return 0;
}
