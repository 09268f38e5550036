// The MS-DOS services (interrupt 21h and the absolute-sector interrupts)
// through which the program reaches drives, directories, files and memory.
// Calls answer as DOS does: carry clear and AX the result, or carry set and
// AX a DOS error code.
#pragma once

#include <cstdint>

#include "platform/bios.h"
#include "platform/pstring.h"

namespace zub {

struct DosReply {
  bool carry = false;    // set: the call failed and ax is an error code
  std::uint16_t ax = 0;  // result (handle, count, ...) or error code
};

namespace dos_error {
inline constexpr std::uint16_t kInvalidFunction = 0x01;
inline constexpr std::uint16_t kFileNotFound = 0x02;
inline constexpr std::uint16_t kPathNotFound = 0x03;
inline constexpr std::uint16_t kTooManyOpenFiles = 0x04;
inline constexpr std::uint16_t kAccessDenied = 0x05;
inline constexpr std::uint16_t kInvalidHandle = 0x06;
inline constexpr std::uint16_t kInsufficientMemory = 0x08;
inline constexpr std::uint16_t kInvalidAccessCode = 0x0C;
inline constexpr std::uint16_t kInvalidDrive = 0x0F;
inline constexpr std::uint16_t kCurrentDirectory = 0x10;
inline constexpr std::uint16_t kNoMoreFiles = 0x12;
inline constexpr std::uint16_t kWriteProtect = 0x13;
inline constexpr std::uint16_t kDriveNotReady = 0x15;
inline constexpr std::uint16_t kGeneralFailure = 0x1F;
inline constexpr std::uint16_t kDiskFull = 0x27;  // reported by callers; DOS writes short
}  // namespace dos_error

namespace dos_attr {
inline constexpr std::uint8_t kReadOnly = 0x01;
inline constexpr std::uint8_t kHidden = 0x02;
inline constexpr std::uint8_t kSystem = 0x04;
inline constexpr std::uint8_t kVolumeLabel = 0x08;
inline constexpr std::uint8_t kDirectory = 0x10;
inline constexpr std::uint8_t kArchive = 0x20;
}  // namespace dos_attr

// The disk transfer area of a directory search (find first / find next).
struct SearchRecord {
  std::uint8_t reserved[21] = {};  // search state, owned by the DOS services
  std::uint8_t attribute = 0;
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  std::uint32_t size = 0;
  char name[13] = {};  // 8.3 name, NUL-terminated
};

// The allocation of a drive (function 36h): its clusters, of which free
// are not in use, numbered from 2 up to total_clusters + 1.
struct DiskSpace {
  std::uint16_t sectors_per_cluster = 0;
  std::uint16_t free_clusters = 0;
  std::uint16_t bytes_per_sector = 0;
  std::uint16_t total_clusters = 0;
};

// A block of memory outside the program's own segment (on real DOS a
// separate segment), reached by offset.
class FarBlock {
 public:
  virtual ~FarBlock() = default;
  virtual void Read(std::uint16_t offset, std::uint8_t* dst, std::uint16_t count) = 0;
  virtual void Write(std::uint16_t offset, const std::uint8_t* src, std::uint16_t count) = 0;
};

class Dos {
 public:
  virtual ~Dos() = default;

  // Drives and directories. Drive numbers: 0 = A: (select disk, current
  // drive); for GetCurrentDirectory 0 = default drive, 1 = A:.
  virtual void SelectDisk(std::uint8_t drive) = 0;    // 0Eh
  virtual std::uint8_t CurrentDrive() = 0;             // 19h
  // 47h: the path without drive letter and leading backslash ("" at root).
  virtual DosReply GetCurrentDirectory(std::uint8_t drive, PString& path) = 0;
  virtual DosReply ChangeDirectory(const PString& path) = 0;  // 3Bh
  // 36h (0 = default drive, 1 = A:): carry and error 0Fh for a drive DOS
  // does not know.
  virtual DosReply GetDiskFreeSpace(std::uint8_t drive, DiskSpace& space) = 0;

  // Directory search (4Eh/4Fh) with the DOS attribute-mask rule.
  virtual DosReply FindFirst(const PString& pattern, std::uint8_t attributes,
                             SearchRecord& record) = 0;
  virtual DosReply FindNext(SearchRecord& record) = 0;
  // The first cluster of the current directory (DOS 3 and later keep it in
  // the record of a search there), 0 for the root or when the drive does
  // not tell. Drives whose directories cannot lead back up the tree
  // (folders, and images the host checks for that itself) tell nothing,
  // and are not searched for it.
  virtual std::uint16_t CurrentDirectoryCluster() { return 0; }

  // Handles. Names end at a NUL character or at the end of the string.
  virtual DosReply Open(const PString& name, std::uint8_t access) = 0;   // 3Dh
  virtual DosReply Close(std::uint16_t handle) = 0;                       // 3Eh
  virtual DosReply Read(std::uint16_t handle, std::uint8_t* buffer,
                        std::uint16_t count) = 0;                         // 3Fh
  virtual DosReply Write(std::uint16_t handle, const std::uint8_t* buffer,
                         std::uint16_t count) = 0;                        // 40h
  // 42h: method 0 from the start, 1 from the current position, 2 from the
  // end; the new position is stored in position.
  virtual DosReply Seek(std::uint16_t handle, std::uint8_t method, std::int32_t offset,
                        std::uint32_t& position) = 0;
  virtual DosReply Delete(const PString& name) = 0;                       // 41h
  virtual DosReply GetAttributes(const PString& name, std::uint16_t& attributes) = 0;  // 4300h
  virtual DosReply SetAttributes(const PString& name, std::uint16_t attributes) = 0;   // 4301h
  virtual void DiskReset() = 0;                                           // 0Dh

  // Memory (48h): the largest free block in bytes, and a block of the
  // given size that is never freed (nullptr when there is no room).
  virtual std::uint32_t LargestFreeBlock() = 0;
  virtual FarBlock* AllocateBlock(std::uint16_t bytes) = 0;

  // 52h: the address of the DOS list of lists (ES:BX). The word just before
  // it holds the segment of the first memory control block.
  virtual FarAddress ListOfLists() = 0;

  // Interrupt vector 13h (35h get, 25h set): the handler the BIOS disk
  // service calls. A handler keeps the previous one to chain to it.
  virtual DiskServiceHandler* GetDiskServiceVector() = 0;
  virtual void SetDiskServiceVector(DiskServiceHandler* handler) = 0;

  // Absolute disk read and write (interrupts 25h and 26h, packet form) of
  // count logical sectors of drive (0 = A:) from sector.
  virtual DosReply AbsoluteRead(std::uint8_t drive, std::uint32_t sector, std::uint16_t count,
                                std::uint8_t* buffer) = 0;
  virtual DosReply AbsoluteWrite(std::uint8_t drive, std::uint32_t sector,
                                 std::uint16_t count, const std::uint8_t* buffer) = 0;
  // Whether the chain of a directory entry of drive (0 = A:) reaches the
  // cluster. DOS keeps no such record: it answers false, and callers see
  // what the file allocation table itself shows.
  virtual bool EntryReachesCluster(std::uint8_t /*drive*/, std::uint16_t /*cluster*/) {
    return false;
  }

  // Console control (33h): the Ctrl-Break check.
  virtual void SetCtrlBreakCheck(bool on) = 0;

  // Ends of the program (4Ch). StopOnIoError reports a failed operation
  // that the program cannot go on without and ends with exit code 1.
  [[noreturn]] virtual void Terminate(std::uint8_t exit_code) = 0;
  [[noreturn]] virtual void StopOnIoError(const char* report) = 0;
};

}  // namespace zub
