/*
 * Moves sectors between the disks and the buffers in ProgramState. Hard disk transfers share one
 * BIOS register setup, while boot sector transfers fill the shared disk_packet and use the DOS
 * absolute calls. Both routes answer true when the carry flag comes back clear.
 */
#include "sysareas/sector_access.h"

namespace zub {
namespace {

constexpr std::uint8_t kBiosRead = 0x02;
constexpr std::uint8_t kBiosWrite = 0x03;
constexpr std::uint8_t kFirstHardDisk = 0x80;
constexpr std::uint16_t kPartitionTable = 446;

bool HardDiskTransfer(ProgramState& s, std::uint8_t function, std::uint8_t sector) {
  DiskRegisters r;
  // AH holds the function and AL the count, so a read passes 0201h and a write 0301h.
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
  // These two bytes are lost even when the read fails, so KeepPartitionTable has to put them back.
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

bool KeepPartitionTable(ProgramState& s) {
  // Whatever sector_copy held is lost; the save must precede the read, which overwrites
  // sector_buffer.
  std::uint8_t* boot_code = s.sector_copy;
  for (std::uint16_t i = 0; i < kSectorBytes; ++i) boot_code[i] = s.sector_buffer[i];
  const bool read = ReadHardDiskSector(s, 1);
  for (std::uint16_t i = 0; i < kSectorBytes; ++i) {
    // After a good read byte 445 comes from the copy and byte 446 stays as read; after a failed
    // one all 512 are restored.
    if (!read || i < kPartitionTable) s.sector_buffer[i] = boot_code[i];
  }
  return read;
}

}  // namespace zub
