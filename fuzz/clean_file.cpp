// The disinfection over a file of arbitrary bytes on a folder drive. The
// input chooses the entry (1-28), the kind of file and where the find lay,
// then CleanFile runs as a scan would call it; or, when the kind byte's
// second bit is set, the whole per-file scan runs in CLEAN mode, with its
// removals one after the other and its scans afresh. Afterwards the file
// is its original bytes, or gone where the removal answers that it
// deleted it, or changed by a removal that says it cleaned, and never
// longer than it was; a removal that says it cleaned changed the file.
// Input: entry byte, kind byte, 4 bytes of position (little-endian), file.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "clean/clean_file.h"
#include "fuzz/fuzz_machine.h"
#include "platform/byte_order.h"
#include "scan/scan_file.h"

namespace {

using namespace zub;

// Whether the file at path holds exactly length bytes.
bool Holds(const std::string& path, const std::uint8_t* bytes, std::size_t length) {
  const std::vector<std::uint8_t> after = fuzz::ReadWhole(path);
  return after.size() == length && std::equal(after.begin(), after.end(), bytes);
}

// answered: none when the program stopped inside CleanFile.
void CheckCleanFile(const std::string& path, const std::uint8_t* bytes, std::size_t length,
                    std::optional<CleanOutcome> answered, bool cleaned) {
  if (!answered) {
    if (!Holds(path, bytes, length)) fuzz::Fail("a cleaning that stopped left the file changed");
    return;
  }
  const CleanOutcome outcome = *answered;
  const bool told_cleaned = outcome == CleanOutcome::kRemoved || outcome == CleanOutcome::kDeleted;
  if (cleaned != told_cleaned) fuzz::Fail("CleanedFlag and the answered outcome disagree");
  const bool gone = !std::filesystem::exists(path);
  if (gone != (outcome == CleanOutcome::kDeleted)) {
    fuzz::Fail("the file is gone exactly when the removal answers that it deleted it");
  }
  if (gone) return;
  if (Holds(path, bytes, length)) {
    if (cleaned) fuzz::Fail("a removal that changed nothing was told as cleaned");
    return;
  }
  if (!cleaned) fuzz::Fail("a removal that left the file as it was changed it");
  if (fuzz::ReadWhole(path).size() > length) fuzz::Fail("a removal made the file longer");
}

void CheckCleanScan(const std::string& path, std::size_t length) {
  if (!std::filesystem::exists(path)) return;
  if (fuzz::ReadWhole(path).size() > length) fuzz::Fail("a CLEAN scan made the file longer");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kHead = 6;
  if (size < kHead) return 0;
  static const std::string folder = [] {
    const std::string made = fuzz::ScratchPath("c");
    std::filesystem::create_directories(made);
    return made;
  }();
  const auto entry = static_cast<std::int16_t>(1 + data[0] % 28);
  const FileKind kind = data[1] % 2 == 0 ? FileKind::kCom : FileKind::kExe;
  const bool whole_scan = (data[1] & 2) != 0;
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
  std::optional<CleanOutcome> outcome;
  fuzz::RunOnMachine({mount}, [&](ProgramState& s) {
    s.scan_mode = 'Y';
    if (whole_scan) {
      ScanFile(s, PString("FILE.COM"), static_cast<std::int32_t>(length));
      return;
    }
    s.natas_copy_position = position + 150;
    outcome = CleanFile(s, PString("FILE.COM").Append('\0'), entry, kind, position);
    cleaned = s.cleaned_flag != 0;
  });
  if (whole_scan) {
    CheckCleanScan(path, length);
  } else {
    CheckCleanFile(path, bytes, length, outcome, cleaned);
  }
  return 0;
}
