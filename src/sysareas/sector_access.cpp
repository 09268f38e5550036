/*
 * Moves single sectors through the BIOS disk service for the first hard disk and through the DOS
 * absolute services for logical drives, turning the carry flag into an answer that is true on
 * success. Both boot sector calls refill s.disk_packet and point it at s.sector_buffer, the buffer
 * the hard disk transfers use too, so each read replaces what the one before left there.
 * KeepPartitionTable also overwrites s.sector_copy.
 */
#include "sysareas/sector_access.h"

#include "platform/byte_order.h"

namespace zub {
namespace {

constexpr std::uint8_t kBiosRead = 0x02;
constexpr std::uint8_t kBiosWrite = 0x03;
constexpr std::uint8_t kExtensionsCheck = 0x41;
constexpr std::uint8_t kDriveParameters = 0x48;
constexpr std::uint16_t kCheckAsked = 0x55AA;
constexpr std::uint16_t kCheckAnswered = 0xAA55;
constexpr std::uint16_t kFixedDiskSubset = 0x0001;  // CX bit 0: 42h to 44h, 47h, 48h
// The parameters asked for: up to the bytes per sector (1Ah), with room
// for the longest answer a BIOS may write whatever it is asked.
constexpr std::uint16_t kParametersAsked = 0x1A;
constexpr std::uint16_t kParametersRoom = 0x42;
constexpr std::uint16_t kTotalSectorsAt = 0x10;
constexpr std::uint8_t kFirstHardDisk = 0x80;
constexpr std::uint16_t kPartitionTable = 446;

bool HardDiskTransfer(ProgramState& s, std::uint8_t function, std::uint8_t sector) {
  DiskRegisters r;
  // The function goes in AH and the count in AL: a read is 0201h, a write 0301h.
  r.ax = static_cast<std::uint16_t>((function << 8) | 1);  // one sector
  r.cx = sector;                                             // cylinder 0 (low eight bits)
  r.dx = kFirstHardDisk;                                     // head 0
  r.buffer = s.sector_buffer;
  s.p.bios.DiskService(r);
  return !r.carry;
}

void FillBootSectorPacket(ProgramState& s) {
  s.disk_packet.first_sector = 0;
  s.disk_packet.count = 1;
  s.disk_packet.transfer = s.sector_buffer;
}

}  // namespace

bool ReadHardDiskSector(ProgramState& s, std::uint8_t sector) {
  s.sector_buffer[0] = 0;
  s.sector_buffer[1] = 0;
  return HardDiskTransfer(s, kBiosRead, sector);
}

bool WriteHardDiskSector(ProgramState& s, std::uint8_t sector) {
  return HardDiskTransfer(s, kBiosWrite, sector);
}

bool ReadLogicalSector(ProgramState& s, std::uint8_t drive, const AbsoluteDiskPacket& packet) {
  return !s.p.dos.AbsoluteRead(drive, packet.first_sector, packet.count, packet.transfer).carry;
}

bool WriteLogicalSector(ProgramState& s, std::uint8_t drive, const AbsoluteDiskPacket& packet) {
  return !s.p.dos.AbsoluteWrite(drive, packet.first_sector, packet.count, packet.transfer).carry;
}

bool ReadBootSector(ProgramState& s, std::uint8_t drive) {
  FillBootSectorPacket(s);
  return ReadLogicalSector(s, drive, s.disk_packet);
}

bool WriteBootSector(ProgramState& s, std::uint8_t drive) {
  FillBootSectorPacket(s);
  return WriteLogicalSector(s, drive, s.disk_packet);
}

std::uint32_t HardDiskSectorCount(ProgramState& s) {
  DiskRegisters r;
  r.ax = kExtensionsCheck << 8;
  r.bx = kCheckAsked;
  r.dx = kFirstHardDisk;
  s.p.bios.DiskService(r);
  // The carry flag alone is not enough: BX must come back with its bytes swapped, and CX must
  // report the subset that holds 48h.
  if (r.carry || r.bx != kCheckAnswered || (r.cx & kFixedDiskSubset) == 0) return kSectorsUnknown;
  std::uint8_t parameters[kParametersRoom];  // filled by 48h up to the size it returns
  // On entry the first word tells the BIOS how much room it may fill; on return it holds the size
  // filled, tested below.
  PutWord(parameters, kParametersAsked);
  // DL still has to hold 80h from the first call, as only AX and the buffer are set anew.
  r.ax = kDriveParameters << 8;
  r.buffer = parameters;
  s.p.bios.DiskService(r);
  if (r.carry || Word(parameters) < kParametersAsked) return kSectorsUnknown;
  // The count is a 64-bit number: its low half is at 10h, its high half at 14h.
  const std::uint32_t count = DoubleWord(parameters + kTotalSectorsAt);
  const bool beyond_32_bits = DoubleWord(parameters + kTotalSectorsAt + 4) != 0;
  return count == 0 || beyond_32_bits ? kSectorsUnknown : count;
}

bool KeepPartitionTable(ProgramState& s) {
  std::uint8_t* boot_code = s.sector_copy;
  for (std::uint16_t i = 0; i < kSectorBytes; ++i) boot_code[i] = s.sector_buffer[i];
  const bool read = ReadHardDiskSector(s, 1);
  for (std::uint16_t i = 0; i < kSectorBytes; ++i) {
    // After a good read only bytes 0 to 445 are put back. After a failed one all 512 are, which
    // also undoes the two bytes ReadHardDiskSector set to 0.
    if (!read || i < kPartitionTable) s.sector_buffer[i] = boot_code[i];
  }
  return read;
}

}  // namespace zub
