#include "sysareas/boot_scan.h"

#include "kit/clean_question.h"
#include "kit/find_report.h"
#include "kit/screen/colors.h"
#include "kit/screen/screen_kit.h"
#include "sysareas/boot_signatures.h"
#include "sysareas/sector_access.h"

namespace zub {
namespace {

constexpr std::uint16_t kBootFindToneMs = 5;
constexpr std::uint8_t kMediaByteOffset = 21;

// Entries that look only at the master boot record read through the BIOS.
bool ReadsMbrOnly(std::int16_t h) { return h == 10 || h == 18; }

// Entries found only in a master boot record: on a floppy the byte the
// comparison starts at is cleared first.
std::uint16_t ClearedOnFloppy(std::int16_t h) {
  if (h == 5) return 16;
  if (h == 13) return 96;
  return kSectorBytes;
}

void ShowBootSectorOnStatusRow(ProgramState& s) {
  BlankStatusAndMessageRows(s);
  Console& console = s.p.console;
  console.WriteText("BOOT SECTOR");
  console.LineEnd();
  console.SetBackground(color::kCyan);
}

// The sector entry h is compared in, fresh from the disk; false when it
// could not be read (then nothing is compared). media_byte keeps the
// MediaByte of the last boot sector read.
bool ReadSectorFor(ProgramState& s, std::uint8_t drive, std::int16_t h,
                   std::uint8_t& media_byte) {
  if (ReadsMbrOnly(h)) {
    if (s.hard_disk_present) return ReadHardDiskSector(s, 1);
    for (std::uint8_t& byte : s.sector_buffer) byte = 0;
    return false;
  }
  if (!ReadBootSector(s, drive)) return false;
  media_byte = s.sector_buffer[kMediaByteOffset];
  if (media_byte == kMediaHardDisk && h != 2 && !ReadHardDiskSector(s, 1)) return false;
  if (media_byte != kMediaHardDisk && ClearedOnFloppy(h) < kSectorBytes) {
    s.sector_buffer[ClearedOnFloppy(h)] = 0;
  }
  return true;
}

// Bytes past offset 511 are absent and match nothing.
bool PatternAt(const ProgramState& s, std::int16_t h, std::uint32_t position) {
  const std::uint8_t length = BootSignatureLength(h);
  if (position + length > kSectorBytes) return false;
  for (std::uint8_t k = 0; k < length; ++k) {
    if (s.sector_buffer[position + k] != BootSignatureByte(h, k)) return false;
  }
  return true;
}

bool EntryFound(ProgramState& s, std::uint8_t drive, std::int16_t h, std::uint8_t& media_byte) {
  if (!ReadSectorFor(s, drive, h, media_byte)) return false;
  return PatternAt(s, h, BootSignaturePosition(h, s.sector_buffer, media_byte));
}

void ReportBootFind(ProgramState& s, std::int16_t h) {
  const PString name = BootSignatureName(h);
  s.p.journal.FindFacts(h, -1);
  LogFind(s, "BOOT SECTOR", name);
  if (h == 10) ShowMessage(s, "hard disk was infected by monkey virus");
  SoundFindSweep(s, kBootFindToneMs);
  s.p.console.SetBackground(color::kCyan);
  s.p.console.MoveCursor(35, 23);
  s.p.console.WriteText(name);
  s.p.console.LineEnd();
}

std::uint32_t EntryBit(std::int16_t h) { return std::uint32_t{1} << h; }

// What the report says of a cleaning that ended so.
CleanOutcome JournalOutcome(RepairOutcome outcome) {
  switch (outcome) {
    case RepairOutcome::kWritten: return CleanOutcome::kRemoved;
    case RepairOutcome::kReadFailed: return CleanOutcome::kReadError;
    case RepairOutcome::kWriteFailed: return CleanOutcome::kWriteError;
    case RepairOutcome::kNotWritten: break;
  }
  return CleanOutcome::kSavedRecordDamaged;
}

// Cleans the find of entry h, at most once a scan; true when the sector was
// written, so that the table starts again. A cleaning that could not read
// or write what it needed says so and counts as not removed.
bool CleanOnce(ProgramState& s, std::int16_t h, std::uint8_t media_byte, std::uint32_t& cleaned) {
  cleaned |= EntryBit(h);
  const RepairOutcome outcome = CleanBootArea(s, h, media_byte);
  s.p.journal.CleaningOutcome(JournalOutcome(outcome));
  switch (outcome) {
    case RepairOutcome::kWritten:
      s.counters.removed = static_cast<std::int16_t>(s.counters.removed + 1);
      return true;
    case RepairOutcome::kReadFailed:
      ShowMessage(s, "disk read error");
      return false;
    case RepairOutcome::kWriteFailed:
      ShowMessage(s, "disk write error");
      return false;
    case RepairOutcome::kNotWritten:
      break;
  }
  return false;
}

// True when the find was cleaned and the table starts again at entry 1.
// In the cleaning modes the report learns what became of the find.
bool CleanByScanMode(ProgramState& s, std::int16_t h, std::uint8_t media_byte,
                     std::uint32_t& cleaned) {
  if (s.scan_mode == 'N') return false;
  if ((cleaned & EntryBit(h)) != 0) {
    s.p.journal.CleaningOutcome(CleanOutcome::kAlreadyCleaned);
    return false;
  }
  if (s.scan_mode == 'X') {
    const bool allowed = AskMayIClean(s);
    EraseCleanQuestion(s);
    if (!allowed) {
      s.p.journal.CleaningOutcome(CleanOutcome::kAnsweredNo);
      return false;
    }
  }
  return CleanOnce(s, h, media_byte, cleaned);
}

// Restore step 2: the saved record in the SectorBuffer, with the partition
// table now on the disk, as sector 1; without its signature the record is
// rebuilt from the template instead.
RepairOutcome WriteSavedRecord(ProgramState& s) {
  RepairOutcome rebuilt = RepairOutcome::kNotWritten;
  if (!CheckMbrSignature(s, rebuilt)) return rebuilt;
  if (!KeepPartitionTable(s)) return RepairOutcome::kReadFailed;
  return WriteOutcome(WriteHardDiskSector(s, 1));
}

// Restore from sector: the clean record the virus keeps there.
RepairOutcome RestoreFrom(ProgramState& s, std::uint8_t sector) {
  if (!ReadHardDiskSector(s, sector)) return RepairOutcome::kReadFailed;
  return WriteSavedRecord(s);
}

// A sector number the virus left in byte offset of the infected sector.
std::uint8_t SectorInByte(const ProgramState& s, std::uint16_t offset, std::uint8_t add) {
  return static_cast<std::uint8_t>(s.sector_buffer[offset] + add);
}

std::uint8_t RotateLeft(std::uint8_t key) {
  return static_cast<std::uint8_t>((key << 1) | (key >> 7));
}

// natas: its first 41 bytes saved enciphered in the sector byte 27 names.
RepairOutcome NatasRestore(ProgramState& s) {
  for (std::uint16_t i = 0; i < kSectorBytes; ++i) s.sector_copy[i] = s.sector_buffer[i];
  if (!ReadHardDiskSector(s, s.sector_copy[27])) return RepairOutcome::kReadFailed;
  std::uint8_t key = s.sector_buffer[70];
  for (std::uint16_t k = 0; k <= 40; ++k) {
    s.sector_copy[k] = static_cast<std::uint8_t>(s.sector_buffer[71 + k] ^ key);
    key = RotateLeft(key);
  }
  for (std::uint16_t i = 0; i < kSectorBytes; ++i) s.sector_buffer[i] = s.sector_copy[i];
  return WriteSavedRecord(s);
}

// monkey on a hard disk: the whole record saved under one XOR key, in the
// sector byte 114 of the infected record names; written back whole.
RepairOutcome MonkeyRestore(ProgramState& s) {
  if (!ReadHardDiskSector(s, 1)) return RepairOutcome::kReadFailed;
  const std::uint8_t key = s.sector_buffer[447];
  if (!ReadHardDiskSector(s, s.sector_buffer[114])) return RepairOutcome::kReadFailed;
  for (std::uint8_t& byte : s.sector_buffer) byte = static_cast<std::uint8_t>(byte ^ key);
  RepairOutcome rebuilt = RepairOutcome::kNotWritten;
  if (!CheckMbrSignature(s, rebuilt)) return rebuilt;
  return WriteOutcome(WriteHardDiskSector(s, 1));
}

// predator: the record saved in sector 2 with every bit inverted.
RepairOutcome PredatorRestore(ProgramState& s) {
  if (!ReadHardDiskSector(s, 2)) return RepairOutcome::kReadFailed;
  for (std::uint8_t& byte : s.sector_buffer) byte = static_cast<std::uint8_t>(~byte);
  return WriteSavedRecord(s);
}

// welcomeb: only the first 77 bytes saved, in the sector byte 39 names;
// the rest is the current record's.
RepairOutcome WelcomebRestore(ProgramState& s) {
  constexpr std::uint16_t kSavedBytes = 77;
  if (!ReadHardDiskSector(s, s.sector_buffer[39])) return RepairOutcome::kReadFailed;
  for (std::uint16_t i = 0; i < kSavedBytes; ++i) s.sector_copy[i] = s.sector_buffer[i];
  if (!ReadHardDiskSector(s, 1)) return RepairOutcome::kReadFailed;
  for (std::uint16_t i = 0; i < kSavedBytes; ++i) s.sector_buffer[i] = s.sector_copy[i];
  return WriteSavedRecord(s);
}

// bfd keeps the drive's clean DOS boot sector in the hard disk's sector 12.
RepairOutcome BfdRestore(ProgramState& s) {
  if (!ReadHardDiskSector(s, 12)) return RepairOutcome::kReadFailed;
  return WriteOutcome(WriteBootSector(s, s.selected_drive));
}

RepairOutcome CleanHardDisk(ProgramState& s, std::int16_t h) {
  switch (h) {
    case 1: return RestoreFrom(s, 13);
    case 2: return BfdRestore(s);
    case 3:
    case 4: return RestoreFrom(s, 7);
    case 6: return RestoreFrom(s, SectorInByte(s, 65, 4));
    case 7: return RestoreFrom(s, SectorInByte(s, 416, 0));
    case 8: return NatasRestore(s);
    // monkey found in a master boot record is the hard-disk form of the
    // same virus: entry 10's restore, which writes sector 1 only.
    case 9: return MonkeyRestore(s);
    case 11: return RestoreFrom(s, SectorInByte(s, 324, 0));
    case 12: return PredatorRestore(s);
    case 13:
    case 14:
    case 17: return RebuildMbr(s);
    case 15: return RestoreFrom(s, SectorInByte(s, 330, 0));
    case 16: return WelcomebRestore(s);
    case 19: return RestoreExebugRecord(s, 19);
    case 20: return RestoreFrom(s, SectorInByte(s, 76, 8));
    case 21: return RestoreFrom(s, SectorInByte(s, 75, 0));
    default: break;
  }
  return RepairOutcome::kNotWritten;
}

}  // namespace

RepairOutcome CleanBootArea(ProgramState& s, std::int16_t h, std::uint8_t media_byte) {
  // Whatever the media: these two are found only in the master boot record.
  if (h == 10) return MonkeyRestore(s);
  if (h == 18) return RestoreExebugRecord(s, 18);
  // onehalf is found only in a master boot record, and restored so on any.
  if (h == 5) return RestoreFrom(s, SectorInByte(s, 28, 0xFF));
  if (media_byte != kMediaHardDisk) return RebuildBootSector(s);
  return CleanHardDisk(s, h);
}

void ScanBootSector(ProgramState& s, std::uint8_t drive) {
  ShowBootSectorOnStatusRow(s);
  const std::int16_t count = BootSignatureCount();
  std::uint8_t media_byte = 0;
  std::uint32_t cleaned = 0;  // bit h: entry h was cleaned in this scan
  std::int16_t h = 1;
  while (h <= count) {
    if (EntryFound(s, drive, h, media_byte)) {
      ReportBootFind(s, h);
      if (CleanByScanMode(s, h, media_byte, cleaned)) {
        h = 1;
        continue;
      }
    }
    ++h;
  }
}

}  // namespace zub
