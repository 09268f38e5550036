// The DOS services of a real PC (interrupts 21h, 25h and 26h), the line
// blocks in DOS memory blocks of their own, and the BIOS, reached through
// software interrupts.
#pragma once

#include <cstdint>

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/dos/disk_vector.h"

namespace zub {

// A DOS memory block, reached by its segment.
class DosFarBlock final : public FarBlock {
 public:
  void Read(std::uint16_t offset, std::uint8_t* dst, std::uint16_t count) override;
  void Write(std::uint16_t offset, const std::uint8_t* src, std::uint16_t count) override;

  std::uint16_t segment = 0;
};

class DosServices final : public Dos {
 public:
  void SelectDisk(std::uint8_t drive) override;
  std::uint8_t CurrentDrive() override;
  DosReply GetCurrentDirectory(std::uint8_t drive, PString& path) override;
  DosReply ChangeDirectory(const PString& path) override;
  DosReply GetDiskFreeSpace(std::uint8_t drive, DiskSpace& space) override;
  DosReply FindFirst(const PString& pattern, std::uint8_t attributes,
                     SearchRecord& record) override;
  DosReply FindNext(SearchRecord& record) override;
  std::uint16_t CurrentDirectoryCluster() override;
  DosReply Open(const PString& name, std::uint8_t access) override;
  DosReply Close(std::uint16_t handle) override;
  DosReply Read(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t count) override;
  DosReply Write(std::uint16_t handle, const std::uint8_t* buffer,
                 std::uint16_t count) override;
  DosReply Seek(std::uint16_t handle, std::uint8_t method, std::int32_t offset,
                std::uint32_t& position) override;
  DosReply Delete(const PString& name) override;
  DosReply GetAttributes(const PString& name, std::uint16_t& attributes) override;
  DosReply SetAttributes(const PString& name, std::uint16_t attributes) override;
  void DiskReset() override;
  std::uint32_t LargestFreeBlock() override;
  FarBlock* AllocateBlock(std::uint16_t bytes) override;
  FarAddress ListOfLists() override;
  DiskServiceHandler* GetDiskServiceVector() override;
  void SetDiskServiceVector(DiskServiceHandler* handler) override;
  DosReply AbsoluteRead(std::uint8_t drive, std::uint32_t sector, std::uint16_t count,
                        std::uint8_t* buffer) override;
  DosReply AbsoluteWrite(std::uint8_t drive, std::uint32_t sector, std::uint16_t count,
                         const std::uint8_t* buffer) override;
  void SetCtrlBreakCheck(bool on) override;
  [[noreturn]] void Terminate(std::uint8_t exit_code) override;
  [[noreturn]] void StopOnIoError(const char* report) override;

 private:
  static constexpr std::uint8_t kBlocks = 4;

  // The name as DOS takes it: up to its first NUL, then a NUL.
  const char* AsciiName(const PString& name);
  DosReply SearchResult(const RealRegisters& r, SearchRecord& record);

  char name_[PString::kMaxLength + 1] = {};
  // The disk transfer area of every search (43 bytes as DOS lays it out).
  std::uint8_t transfer_area_[43] = {};
  DosFarBlock blocks_[kBlocks];
  std::uint8_t blocks_used_ = 0;
  DiskVector disk_vector_;
};

class DosBios final : public Bios {
 public:
  std::uint16_t EquipmentList() override;
  void DiskService(DiskRegisters& registers) override;
};

class DosRealMemory final : public RealMemory {
 public:
  std::uint8_t ReadByte(std::uint16_t segment, std::uint16_t offset) override;
  void Read(std::uint16_t segment, std::uint16_t offset, std::uint8_t* dst,
            std::uint16_t count) override;
};

}  // namespace zub
