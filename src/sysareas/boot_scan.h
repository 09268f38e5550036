// The boot-area scan of every run: the DOS boot sector of the drive, or the
// first hard disk's master boot record when the drive is a hard disk,
// tested against the BootSignatureTable, each find logged, shown, sounded
// and, in the cleaning modes, removed.
#pragma once

#include <cstdint>

#include "kit/state.h"
#include "sysareas/mbr_repair.h"

namespace zub {

// drive: 0 = A:. Relies on ScanMode, HardDiskPresent and the counters as
// the run prepared them. A cleaning restarts the table at entry 1; an entry
// is cleaned at most once in a call (found again, it is logged, not cleaned
// again), so the restarts end. In the cleaning modes the run journal hears
// what became of every find.
void ScanBootSector(ProgramState& s, std::uint8_t drive);

// Removes the find of entry h (1 to 21) made with MediaByte media_byte; the
// SectorBuffer holds the sector in which the find was made.
RepairOutcome CleanBootArea(ProgramState& s, std::int16_t h, std::uint8_t media_byte);

}  // namespace zub
