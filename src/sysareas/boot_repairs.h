// The boot repair table: for every entry of the boot signature table, how a
// find is removed from a hard disk (media F8h), where the virus keeps the
// clean sector, and whether a find on other media gets the floppy
// procedure (the boot sector rebuilt from the template) instead.
#pragma once

#include <cstdint>

#include "kit/state.h"
#include "sysareas/mbr_repair.h"

namespace zub {

// The sector in which a virus keeps the clean record: the byte at offset
// of the sector the find was made in, plus add (8-bit, wrapping at 256),
// or add alone when offset is 0.
struct SavedSector {
  std::uint16_t offset;
  std::uint8_t add;
};

enum class RepairMedia : std::uint8_t {
  kHardDisk,  // the repair on media F8h, the floppy procedure on any other
  kAnyMedia,  // the repair whatever the media (the find is only made in a
              // master boot record)
};

struct BootRepairRow {
  std::int16_t entry;
  // Starts with the SectorBuffer holding the sector the find was made in.
  RepairOutcome (*repair)(ProgramState& s, SavedSector saved);
  RepairMedia media;
  SavedSector saved;
};

// The row of entry h, 1 <= h <= 21.
const BootRepairRow& BootRepairFor(std::int16_t h);

}  // namespace zub
