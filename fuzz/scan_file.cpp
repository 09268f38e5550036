// The per-file scan over one file of arbitrary bytes on a folder drive,
// as SCAN finds it: its header decides COM or EXE, every signature entry
// is tried where it may lie.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "fuzz/fuzz_machine.h"
#include "scan/scan_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zub;
  static const std::string folder = [] {
    const std::string made = fuzz::ScratchPath("c");
    std::filesystem::create_directories(made);
    return made;
  }();
  fuzz::WriteWhole(folder + "/FILE.COM", data, size);
  host::DriveMount mount;
  mount.letter = 'C';
  mount.source = folder;
  fuzz::RunOnMachine({mount}, [size](ProgramState& s) {
    s.scan_mode = 'N';
    ScanFile(s, PString("FILE.COM"), static_cast<std::int32_t>(size));
  });
  return 0;
}
