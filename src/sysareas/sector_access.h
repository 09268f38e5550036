// Single 512-byte sectors between the disks and the SectorBuffer: the first
// hard disk's cylinder 0, head 0 through the BIOS disk service, and a DOS
// drive's boot sector through the absolute disk services.
//
// Every transfer answers whether it happened. A read that failed is never
// compared and never leads to a write; the callers test the answer right
// after the call.
#pragma once

#include <cstdint>

#include "kit/state.h"

namespace zub {

// Bytes 0 and 1 of the SectorBuffer set to 0, then one sector of the first
// hard disk (BIOS 80h, cylinder 0, head 0) read into it. The sector byte is
// passed whole in CL: its bits 6 and 7 are cylinder bits 8 and 9.
[[nodiscard]] bool ReadHardDiskSector(ProgramState& s, std::uint8_t sector);
// The SectorBuffer written to that sector; the buffer is not changed.
[[nodiscard]] bool WriteHardDiskSector(ProgramState& s, std::uint8_t sector);

[[nodiscard]] bool ReadLogicalSector(ProgramState& s, std::uint8_t drive,
                                     const AbsoluteDiskPacket& packet);
[[nodiscard]] bool WriteLogicalSector(ProgramState& s, std::uint8_t drive,
                                      const AbsoluteDiskPacket& packet);
// Logical sector 0 of a DOS drive (0 = A:), the packet filled afresh.
[[nodiscard]] bool ReadBootSector(ProgramState& s, std::uint8_t drive);
[[nodiscard]] bool WriteBootSector(ProgramState& s, std::uint8_t drive);

// The first hard disk's sector count as the BIOS extensions give it (41h
// to test for them, 48h to ask), or kSectorsUnknown when the BIOS has none,
// the call fails or the count is past 32-bit sector numbers. No count is
// made up from the CHS geometry: a count too small would have a sound
// partition table rejected and its other partitions dropped with it.
inline constexpr std::uint32_t kSectorsUnknown = 0xFFFFFFFF;
std::uint32_t HardDiskSectorCount(ProgramState& s);

// The boot code in the SectorBuffer (bytes 0 to 445) joined to the
// partition table and signature now on the disk (bytes 446 to 511 of the
// master boot record). When the disk's record cannot be read the buffer is
// left as it was and the answer is false.
[[nodiscard]] bool KeepPartitionTable(ProgramState& s);

}  // namespace zub
