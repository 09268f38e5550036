#include "sysareas/boot_repairs.h"

#include "sysareas/boot_parameters.h"
#include "sysareas/boot_signatures.h"
#include "sysareas/sector_access.h"

namespace zub {
namespace {

// The saved sector into the SectorBuffer, its number taken from the
// sector the buffer holds.
bool ReadSavedSector(ProgramState& s, SavedSector saved) {
  const std::uint8_t base = saved.offset != 0 ? s.sector_buffer[saved.offset] : 0;
  return ReadHardDiskSector(s, static_cast<std::uint8_t>(base + saved.add));
}

void CopySector(std::uint8_t* to, const std::uint8_t* from) {
  for (std::uint16_t i = 0; i < kSectorBytes; ++i) to[i] = from[i];
}

// Restore step 2: the saved record in the SectorBuffer, with the partition
// table now on the disk, as sector 1; without its signature the record is
// rebuilt from the template instead.
RepairOutcome WriteSavedRecord(ProgramState& s) {
  RepairOutcome rebuilt = RepairOutcome::kNotWritten;
  if (!CheckMbrSignature(s, rebuilt)) return rebuilt;
  if (!KeepPartitionTable(s)) return RepairOutcome::kReadFailed;
  return WriteMasterBootRecord(s);
}

// Restore from sector: the clean record the virus keeps there.
RepairOutcome RestoreFrom(ProgramState& s, SavedSector saved) {
  if (!ReadSavedSector(s, saved)) return RepairOutcome::kReadFailed;
  return WriteSavedRecord(s);
}

std::uint8_t RotateLeft(std::uint8_t key) {
  return static_cast<std::uint8_t>((key << 1) | (key >> 7));
}

// natas: its first 41 bytes saved enciphered, the key in byte 70 of the
// saved sector.
RepairOutcome NatasRestore(ProgramState& s, SavedSector saved) {
  CopySector(s.sector_copy, s.sector_buffer);
  if (!ReadSavedSector(s, saved)) return RepairOutcome::kReadFailed;
  std::uint8_t key = s.sector_buffer[70];
  for (std::uint16_t k = 0; k <= 40; ++k) {
    s.sector_copy[k] = static_cast<std::uint8_t>(s.sector_buffer[71 + k] ^ key);
    key = RotateLeft(key);
  }
  CopySector(s.sector_buffer, s.sector_copy);
  return WriteSavedRecord(s);
}

// monkey on a hard disk: the whole record saved under one XOR key, which
// the infected record keeps in byte 447; written back whole.
RepairOutcome MonkeyRestore(ProgramState& s, SavedSector saved) {
  if (!ReadHardDiskSector(s, 1)) return RepairOutcome::kReadFailed;
  const std::uint8_t key = s.sector_buffer[447];
  if (!ReadSavedSector(s, saved)) return RepairOutcome::kReadFailed;
  for (std::uint8_t& byte : s.sector_buffer) byte = static_cast<std::uint8_t>(byte ^ key);
  RepairOutcome rebuilt = RepairOutcome::kNotWritten;
  if (!CheckMbrSignature(s, rebuilt)) return rebuilt;
  return WriteMasterBootRecord(s);
}

// predator: the record saved with every bit inverted.
RepairOutcome PredatorRestore(ProgramState& s, SavedSector saved) {
  if (!ReadSavedSector(s, saved)) return RepairOutcome::kReadFailed;
  for (std::uint8_t& byte : s.sector_buffer) byte = static_cast<std::uint8_t>(~byte);
  return WriteSavedRecord(s);
}

// welcomeb: only the first 77 bytes saved; the rest is the current record's.
RepairOutcome WelcomebRestore(ProgramState& s, SavedSector saved) {
  constexpr std::uint16_t kSavedBytes = 77;
  if (!ReadSavedSector(s, saved)) return RepairOutcome::kReadFailed;
  for (std::uint16_t i = 0; i < kSavedBytes; ++i) s.sector_copy[i] = s.sector_buffer[i];
  if (!ReadHardDiskSector(s, 1)) return RepairOutcome::kReadFailed;
  for (std::uint16_t i = 0; i < kSavedBytes; ++i) s.sector_buffer[i] = s.sector_copy[i];
  return WriteSavedRecord(s);
}

// bfd keeps the drive's clean DOS boot sector on the hard disk. Today that
// sector is often empty or a boot loader's: it is copied back only when it
// is the volume's boot sector, else the infected one is rebuilt from the
// template, the volume's parameters kept.
RepairOutcome BfdRestore(ProgramState& s, SavedSector saved) {
  std::uint8_t* infected = s.sector_copy;
  CopySector(infected, s.sector_buffer);
  if (!ReadSavedSector(s, saved)) return RepairOutcome::kReadFailed;
  if (IsBootSectorOf(s.sector_buffer, infected)) {
    return WriteOutcome(WriteBootSector(s, s.selected_drive));
  }
  CopySector(s.sector_buffer, infected);
  return RebuildBootSector(s);
}

RepairOutcome RebuildRecord(ProgramState& s, SavedSector) { return RebuildMbr(s); }

// exebug names its saved sector itself, in byte 417.
RepairOutcome ExebugRestore(ProgramState& s, SavedSector) { return RestoreExebugRecord(s, 19); }
RepairOutcome ExebugRestoreWithReset(ProgramState& s, SavedSector) {
  return RestoreExebugRecord(s, 18);
}

using enum RepairMedia;

constexpr BootRepairRow kBootRepairTable[] = {
    {1, RestoreFrom, kHardDisk, {0, 13}},             // newbug
    {2, BfdRestore, kHardDisk, {0, 12}},              // bfd: the drive's boot sector
    {3, RestoreFrom, kHardDisk, {0, 7}},              // march6th
    {4, RestoreFrom, kHardDisk, {0, 7}},              // holmtree
    {5, RestoreFrom, kAnyMedia, {28, 0xFF}},          // onehalf: byte 28 - 1
    {6, RestoreFrom, kHardDisk, {65, 4}},             // novmbr30
    {7, RestoreFrom, kHardDisk, {416, 0}},            // USSR
    {8, NatasRestore, kHardDisk, {27, 0}},            // natas
    // monkey found in a master boot record is the hard-disk form of the
    // same virus: entry 10's restore, which writes sector 1 only.
    {9, MonkeyRestore, kHardDisk, {114, 0}},          // monkey
    {10, MonkeyRestore, kAnyMedia, {114, 0}},         // H.d.monkey
    {11, RestoreFrom, kHardDisk, {324, 0}},           // AK-47
    {12, PredatorRestore, kHardDisk, {0, 2}},         // predator
    {13, RebuildRecord, kHardDisk, {0, 0}},           // junkie
    {14, RebuildRecord, kHardDisk, {0, 0}},           // anticmos
    {15, RestoreFrom, kHardDisk, {330, 0}},           // wytron
    {16, WelcomebRestore, kHardDisk, {39, 0}},        // welcomeb
    {17, RebuildRecord, kHardDisk, {0, 0}},           // flame
    {18, ExebugRestoreWithReset, kAnyMedia, {0, 0}},  // HD.exebug
    {19, ExebugRestore, kHardDisk, {0, 0}},           // exebug
    {20, RestoreFrom, kHardDisk, {76, 8}},            // tpvo
    {21, RestoreFrom, kHardDisk, {75, 0}},            // spirit
};

constexpr std::int16_t kRows =
    static_cast<std::int16_t>(sizeof kBootRepairTable / sizeof kBootRepairTable[0]);

consteval bool RowsInEntryOrder() {
  for (std::int16_t i = 0; i < kRows; ++i) {
    if (kBootRepairTable[i].entry != i + 1) return false;
  }
  return true;
}
// Every row has its repair: the cleaning rows of the tests run them all.
// (Function addresses are no constants under the sanitizers, so they are
// not checked here.)
static_assert(kRows == kBootSignatureEntries && RowsInEntryOrder(),
              "one row per boot signature entry, in entry order");

}  // namespace

const BootRepairRow& BootRepairFor(std::int16_t h) { return kBootRepairTable[h - 1]; }

}  // namespace zub
