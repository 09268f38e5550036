// The disinfection over a file of arbitrary bytes on a folder drive: the
// input chooses the entry (1-28), the kind of file and where the find lay,
// then CleanFile runs as a scan would call it. Afterwards the file is its
// original bytes, or gone where the removal deletes (entries 15 and 18),
// or changed by a removal that says it cleaned, and never longer than it
// was; entries 8 and 26 have nothing to change in a folder drive's file.
// Input: entry byte, kind byte, 4 bytes of position (little-endian), file.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "clean/clean_file.h"
#include "fuzz/fuzz_machine.h"
#include "platform/byte_order.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zub;
  constexpr std::size_t kHead = 6;
  if (size < kHead) return 0;
  static const std::string folder = [] {
    const std::string made = fuzz::ScratchPath("c");
    std::filesystem::create_directories(made);
    return made;
  }();
  const auto entry = static_cast<std::int16_t>(1 + data[0] % 28);
  const auto kind = static_cast<std::int16_t>(1 + data[1] % 2);
  const std::uint32_t raw = DoubleWord(data + 2);
  const std::uint8_t* bytes = data + kHead;
  const std::size_t length = size - kHead;
  const auto position = static_cast<std::int32_t>(raw % (length + 1));
  const std::string path = folder + "/FILE.COM";
  fuzz::WriteWhole(path, bytes, length);
  host::DriveMount mount;
  mount.letter = 'C';
  mount.source = folder;
  bool cleaned = false;
  fuzz::RunOnMachine({mount}, [&](ProgramState& s) {
    s.scan_mode = 'Y';
    s.natas_copy_position = position + 150;
    CleanFile(s, PString("FILE.COM").Append('\0'), entry, kind, position);
    cleaned = s.cleaned_flag != 0;
  });
  if (!std::filesystem::exists(path)) {
    if (entry != 15 && entry != 18) fuzz::Fail("a removal that does not delete deleted the file");
    if (!cleaned) fuzz::Fail("the file was deleted but the find not told as cleaned");
    return 0;
  }
  const std::vector<std::uint8_t> after = fuzz::ReadWhole(path);
  if (after.size() == length && std::equal(after.begin(), after.end(), bytes)) return 0;
  if (entry == 8 || entry == 26) fuzz::Fail("a find outside the file's bytes changed the file");
  if (!cleaned) fuzz::Fail("a removal that left the file as it was changed it");
  if (after.size() > length) fuzz::Fail("a removal made the file longer");
  return 0;
}
