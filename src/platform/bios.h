// BIOS services and real-mode memory.
#pragma once

#include <cstdint>

namespace zub {

// The bytes of a sector, the unit of every disk transfer: the BIOS disk
// service's, the absolute disk services', a disk image's.
inline constexpr std::uint16_t kSectorBytes = 512;

// Registers of one call of the BIOS disk service (interrupt 13h). The
// transfer buffer is given as a pointer into the caller's memory; ES:BX is
// its real-mode address where the caller's data lies in real-mode memory
// (DOS's own transfers), so a handler may read it through RealMemory.
// The extended drive parameters (48h) go to the buffer too (DS:SI on a
// PC). On return BX and CX hold what the function answers (41h does).
struct DiskRegisters {
  std::uint16_t ax = 0;  // AH function, AL sector count; on return AH status
  std::uint16_t cx = 0;  // CH cylinder low, CL sector (bits 0-5) and cylinder high bits
  std::uint16_t dx = 0;  // DH head, DL drive (00h, 01h floppies, 80h first hard disk)
  std::uint16_t es = 0;
  std::uint16_t bx = 0;
  std::uint8_t* buffer = nullptr;  // what ES:BX (or, for 48h, DS:SI) points at
  bool carry = false;              // set on return when the call failed
};

// A handler installed on the BIOS disk-service vector.
class DiskServiceHandler {
 public:
  virtual ~DiskServiceHandler() = default;
  virtual void Handle(DiskRegisters& registers) = 0;
};

class Bios {
 public:
  virtual ~Bios() = default;
  // Interrupt 11h: the equipment list word.
  virtual std::uint16_t EquipmentList() = 0;
  // Interrupt 13h through the current vector.
  virtual void DiskService(DiskRegisters& registers) = 0;
};

// A real-mode address (linear address segment x 16 + offset), laid out as
// a far pointer lies in memory and in the interrupt vector table.
struct FarAddress {
  std::uint16_t offset = 0;
  std::uint16_t segment = 0;
};

// Direct reads of real-mode memory in the first megabyte.
class RealMemory {
 public:
  virtual ~RealMemory() = default;
  virtual std::uint8_t ReadByte(std::uint16_t segment, std::uint16_t offset) = 0;
  // count bytes from segment:offset upward, a far copy of that many
  // consecutive linear addresses into dst.
  virtual void Read(std::uint16_t segment, std::uint16_t offset, std::uint8_t* dst,
                    std::uint16_t count) = 0;
};

}  // namespace zub
