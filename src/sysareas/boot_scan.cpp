#include "sysareas/boot_scan.h"

#include "kit/clean_question.h"
#include "kit/find_report.h"
#include "kit/screen/colors.h"
#include "kit/screen/screen_kit.h"
#include "kit/volume_parameters.h"
#include "sysareas/boot_repairs.h"
#include "sysareas/boot_signatures.h"
#include "sysareas/sector_access.h"

namespace zub {
namespace {

constexpr std::uint16_t kBootFindToneMs = 5;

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
  const BootSectorRead read = BootSignatureRead(h);
  if (read == BootSectorRead::kMbrOnly) {
    if (s.hard_disk_present) return ReadHardDiskSector(s, 1);
    for (std::uint8_t& byte : s.sector_buffer) byte = 0;
    return false;
  }
  if (!ReadBootSector(s, drive)) return false;
  media_byte = s.sector_buffer[bpb::kMedia];
  const bool hard_disk = media_byte == kMediaHardDisk;
  if (hard_disk && read != BootSectorRead::kDriveSector && !ReadHardDiskSector(s, 1)) return false;
  if (!hard_disk && read == BootSectorRead::kMbrNotFloppy) {
    s.sector_buffer[BootSignaturePosition(h, s.sector_buffer, media_byte)] = 0;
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

// Cleans the find of entry h, at most once a scan; true when the sector was
// written, so that the table starts again. A cleaning that could not read
// or write what it needed says so and counts as not removed.
bool CleanOnce(ProgramState& s, std::int16_t h, std::uint8_t media_byte, std::uint32_t& cleaned) {
  cleaned |= EntryBit(h);
  const RepairOutcome outcome = CleanBootArea(s, h, media_byte);
  s.p.journal.CleaningOutcome(ReportedOutcome(outcome));
  switch (outcome) {
    case RepairOutcome::kWritten:
    case RepairOutcome::kWrittenNewTable:
      s.counters.removed = static_cast<std::int16_t>(s.counters.removed + 1);
      return true;
    case RepairOutcome::kReadFailed:
      ShowMessage(s, "disk read error");
      return false;
    case RepairOutcome::kWriteFailed:
      ShowMessage(s, "disk write error");
      return false;
    case RepairOutcome::kTableDamaged:
      ShowMessage(s, "Partition table damaged, nothing written");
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

}  // namespace

RepairOutcome CleanBootArea(ProgramState& s, std::int16_t h, std::uint8_t media_byte) {
  const BootRepairRow& row = BootRepairFor(h);
  if (row.media == RepairMedia::kHardDisk && media_byte != kMediaHardDisk) {
    return RebuildBootSector(s);
  }
  return row.repair(s, row.saved);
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
