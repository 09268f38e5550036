/*
 * Turns a sector held in the SectorBuffer into one fit to boot from and writes it, as the master
 * boot record or as a drive's boot sector. The master boot record repairs end in
 * WriteMasterBootRecord, which refuses a partition table that fits no disk unless it can make a
 * new one. Reads replace the SectorBuffer, so what is still needed from it must be taken or copied
 * to sector_copy first.
 */
#include "sysareas/mbr_repair.h"

#include "kit/screen/screen_kit.h"
#include "sysareas/boot_parameters.h"
#include "sysareas/boot_templates.h"
#include "sysareas/sector_access.h"

namespace zub {
namespace {

constexpr std::uint16_t kBootCodeEnd = 440;  // the disk signature follows
constexpr std::uint16_t kParametersStart = 11;
constexpr std::uint16_t kFloppyParametersEnd = 30;      // a diskette's, up to the hidden sectors
constexpr std::uint16_t kPartitionParametersEnd = 62;  // a partition's, up to the boot code
constexpr std::uint8_t kFirstHardDiskDrive = 2;         // C:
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

CleanOutcome ReportedOutcome(RepairOutcome outcome) {
  switch (outcome) {
    case RepairOutcome::kWritten: return CleanOutcome::kRemoved;
    case RepairOutcome::kWrittenNewTable: return CleanOutcome::kRemovedNewPartitionTable;
    case RepairOutcome::kTableDamaged: return CleanOutcome::kPartitionTableDamaged;
    case RepairOutcome::kReadFailed: return CleanOutcome::kReadError;
    case RepairOutcome::kWriteFailed: return CleanOutcome::kWriteError;
    // Reached when the sector exebug names lacks 55h AAh.
    case RepairOutcome::kNotWritten: break;
  }
  return CleanOutcome::kSavedRecordDamaged;
}

bool IsWritten(RepairOutcome outcome) {
  return outcome == RepairOutcome::kWritten || outcome == RepairOutcome::kWrittenNewTable;
}

RepairOutcome WriteOutcome(bool written) {
  return written ? RepairOutcome::kWritten : RepairOutcome::kWriteFailed;
}

// False means the repair is already over, even if the rebuild succeeded: the caller returns
// rebuilt and writes nothing more. On true, rebuilt is left as it was.
bool CheckMbrSignature(ProgramState& s, RepairOutcome& rebuilt) {
  if (HasSignature(s.sector_buffer)) return true;
  ShowMessage(s, "Master boot record damaged Tarku builds new one");
  rebuilt = RebuildMbr(s);
  return false;
}

RepairOutcome RebuildMbr(ProgramState& s) {
  // The buffer may hold a useless saved sector here, so the disk's current record is read again to
  // supply everything from byte 440 on.
  if (!ReadHardDiskSector(s, 1)) return RepairOutcome::kReadFailed;
  const std::uint8_t* boot_code = MbrTemplate();
  for (std::uint16_t i = 0; i < kBootCodeEnd; ++i) s.sector_buffer[i] = boot_code[i];
  return WriteMasterBootRecord(s);
}

RepairOutcome RebuildBootSector(ProgramState& s) {
  const FloppyFormat* format = DriveFloppyFormat(s, s.selected_drive);
  const std::uint16_t kept_end = format != nullptr ? kFloppyParametersEnd : kPartitionParametersEnd;
  if (format != nullptr && !DescribesFormat(s.sector_buffer, *format)) {
    PutFormatParameters(s.sector_buffer, *format);
  }
  const std::uint8_t* boot = BootSectorTemplate();
  for (std::uint16_t i = 0; i < kSectorBytes; ++i) {
    // Bytes 11 to 29 survive on a standard diskette, bytes 11 to 61 on any other drive; the rest
    // comes from the template.
    if (i < kParametersStart || i >= kept_end) s.sector_buffer[i] = boot[i];
  }
  return WriteOutcome(WriteBootSector(s, s.selected_drive));
}

RepairOutcome WriteMasterBootRecord(ProgramState& s) {
  RepairOutcome written = RepairOutcome::kWritten;
  if (!PlausiblePartitionTable(s.sector_buffer, HardDiskSectorCount(s))) {
    std::uint8_t* record = s.sector_copy;
    // Reading the boot sector of C: overwrites the buffer, so the record waits in sector_copy,
    // whose earlier contents are lost.
    for (std::uint16_t i = 0; i < kSectorBytes; ++i) record[i] = s.sector_buffer[i];
    const bool described = ReadBootSector(s, kFirstHardDiskDrive) &&
                           DescribeVolumeInTable(record, s.sector_buffer);
    // Copied back before the result is tested, so the buffer holds the record again on failure
    // too.
    for (std::uint16_t i = 0; i < kSectorBytes; ++i) s.sector_buffer[i] = record[i];
    if (!described) return RepairOutcome::kTableDamaged;
    written = RepairOutcome::kWrittenNewTable;
  }
  if (!WriteHardDiskSector(s, 1)) return RepairOutcome::kWriteFailed;
  return written;
}

RepairOutcome RestoreExebugRecord(ProgramState& s, std::int16_t entry) {
  // The buffer must still hold the infected sector: its byte 417 is taken before the read replaces
  // it.
  if (!ReadHardDiskSector(s, s.sector_buffer[kExebugSavedSector])) {
    return RepairOutcome::kReadFailed;
  }
  if (!HasSignature(s.sector_buffer)) {
    ShowMessage(s, "Master boot record damaged by exebug virus");
    return RepairOutcome::kNotWritten;
  }
  const RepairOutcome outcome = WriteMasterBootRecord(s);
  // Only entry 18 with a successful write ends the program; after a failure it returns like entry
  // 19, and the caller reports the outcome.
  if (entry == kExebugWithReset && IsWritten(outcome)) {
    // The program ends here, so the report hears of the removal now.
    s.p.journal.CleaningOutcome(ReportedOutcome(outcome));
    AskForReset(s);
  }
  return outcome;
}

}  // namespace zub
