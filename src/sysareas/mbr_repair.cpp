#include "sysareas/mbr_repair.h"

#include "kit/screen/screen_kit.h"
#include "sysareas/boot_templates.h"
#include "sysareas/sector_access.h"

namespace zub {
namespace {

constexpr std::uint16_t kBootCodeEnd = 446;  // the partition table follows
constexpr std::uint16_t kParametersStart = 11;
constexpr std::uint16_t kParametersEnd = 30;  // bytes 11 to 29 stay the disk's
constexpr std::uint16_t kExebugSavedSector = 417;
constexpr std::int16_t kExebugWithReset = 18;

bool HasSignature(const std::uint8_t* sector) {
  return sector[510] == 0x55 && sector[511] == 0xAA;
}

[[noreturn]] void AskForReset(ProgramState& s) {
  s.p.journal.RunEnded(RunEnd::kResetRequest, 0, nullptr);
  ShowMessage(s, "exebug virus removed from hard disk. reset the computer");
  // A plain end, without the cursor restore of EndProgram.
  EndAtOnce(s, "You have to reset the computer now to activate hard disk parameters");
}

}  // namespace

RepairOutcome WriteOutcome(bool written) {
  return written ? RepairOutcome::kWritten : RepairOutcome::kWriteFailed;
}

bool CheckMbrSignature(ProgramState& s, RepairOutcome& rebuilt) {
  if (HasSignature(s.sector_buffer)) return true;
  ShowMessage(s, "Master boot record damaged Tarku builds new one");
  rebuilt = RebuildMbr(s);
  return false;
}

RepairOutcome RebuildMbr(ProgramState& s) {
  if (!ReadHardDiskSector(s, 1)) return RepairOutcome::kReadFailed;
  const std::uint8_t* boot_code = MbrTemplate();
  for (std::uint16_t i = 0; i < kBootCodeEnd; ++i) s.sector_buffer[i] = boot_code[i];
  return WriteOutcome(WriteHardDiskSector(s, 1));
}

RepairOutcome RebuildBootSector(ProgramState& s) {
  const std::uint8_t* boot = BootSectorTemplate();
  for (std::uint16_t i = 0; i < kSectorBytes; ++i) {
    if (i < kParametersStart || i >= kParametersEnd) s.sector_buffer[i] = boot[i];
  }
  return WriteOutcome(WriteBootSector(s, s.selected_drive));
}

RepairOutcome RestoreExebugRecord(ProgramState& s, std::int16_t entry) {
  if (!ReadHardDiskSector(s, s.sector_buffer[kExebugSavedSector])) {
    return RepairOutcome::kReadFailed;
  }
  if (!HasSignature(s.sector_buffer)) {
    ShowMessage(s, "Master boot record damaged by exebug virus");
    return RepairOutcome::kNotWritten;
  }
  if (!WriteHardDiskSector(s, 1)) return RepairOutcome::kWriteFailed;
  if (entry == kExebugWithReset) {
    // The program ends here, so the report hears of the removal now.
    s.p.journal.CleaningOutcome(CleanOutcome::kRemoved);
    AskForReset(s);
  }
  return RepairOutcome::kWritten;
}

}  // namespace zub
