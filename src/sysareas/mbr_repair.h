// The repairs the boot-area cleaning builds on: the test that a master boot
// record read back from a virus's hiding place is usable, the rebuilds of
// the master boot record and of a floppy's boot sector from the built-in
// templates, and the two procedures for the exebug virus.
#pragma once

#include <cstdint>

#include "kit/state.h"

namespace zub {

// How a repair ended. Nothing is written after a read that failed.
enum class RepairOutcome : std::uint8_t {
  kWritten,          // the repaired sector is on the disk
  kWrittenNewTable,  // the repaired record is on the disk, with a partition
                     // table made anew for the volume found
  kNotWritten,       // the repair found nothing it could write, and said so
  kTableDamaged,     // the record's partition table is no disk's and no
                     // volume was found to describe: nothing written
  kReadFailed,       // a read failed; nothing was written
  kWriteFailed,      // the write failed
};

// What the report says of a repair that ended so.
CleanOutcome ReportedOutcome(RepairOutcome outcome);

// True when bytes 510 and 511 of the SectorBuffer are 55h AAh. Otherwise
// "Master boot record damaged Tarku builds new one", the master boot record
// rebuilt (the outcome in rebuilt), and false.
bool CheckMbrSignature(ProgramState& s, RepairOutcome& rebuilt);
// The first hard disk's master boot record with the template's boot code
// (bytes 0 to 439); its disk signature (440 to 445), partition table and
// signature stay.
RepairOutcome RebuildMbr(ProgramState& s);
// The template boot sector over the SectorBuffer (which holds the drive's
// boot sector as scanned), written as logical sector 0 of the
// SelectedDrive. A diskette of a standard format keeps its parameters in
// bytes 11 to 29 when they describe a volume of its size, else gets the
// standard ones; any other drive (a hard-disk partition) keeps bytes 11 to
// 61, its 32-bit sector count, serial number and label among them.
RepairOutcome RebuildBootSector(ProgramState& s);
// The exebug procedures, entry 18 or 19: the clean record from the sector
// byte 417 names, written whole as sector 1 when it carries the signature.
// Entry 18 then asks for a reset and ends the program.
RepairOutcome RestoreExebugRecord(ProgramState& s, std::int16_t entry);
// The SectorBuffer written as the master boot record, when its partition
// table is one a disk can have. Otherwise, when C: is a FAT volume where a
// first partition conventionally starts, the table becomes one active entry
// for it; without one nothing is written. The buffer is left as written.
RepairOutcome WriteMasterBootRecord(ProgramState& s);

// True when the repair put its sector on the disk.
bool IsWritten(RepairOutcome outcome);
// Outcome of a write.
RepairOutcome WriteOutcome(bool written);

}  // namespace zub
