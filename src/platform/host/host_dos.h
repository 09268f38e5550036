// The DOS services of the host machine over the mapped drives.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos.h"

namespace zub::host {

// One drive letter and the host source behind it.
struct DriveMount {
  char letter = 'C';
  std::string source;  // a host folder
  bool read_only = false;
};

// Checks that every mount can be opened (the source exists and is of a known
// kind, no letter twice); returns a one-line message naming the problem, or
// an empty string.
std::string CheckDriveMounts(const std::vector<DriveMount>& mounts);

class HostDos final : public Dos {
 public:
  // Called for the ends of the program; must not return.
  using EndHandler = std::function<void(int exit_code, const std::string& report)>;

  HostDos(std::vector<DriveMount> mounts, std::uint32_t free_memory, EndHandler end);
  ~HostDos() override;

  // Services called so far (the keyboard tells a wait loop from work by it).
  std::uint64_t calls() const { return calls_; }
  // Mapped diskette drives (A: and B:), for the equipment list.
  int diskette_drives() const;

  void SelectDisk(std::uint8_t drive) override;
  std::uint8_t CurrentDrive() override;
  DosReply GetCurrentDirectory(std::uint8_t drive, PString& path) override;
  DosReply ChangeDirectory(const PString& path) override;
  DosReply FindFirst(const PString& pattern, std::uint8_t attributes,
                     SearchRecord& record) override;
  DosReply FindNext(SearchRecord& record) override;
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
  DiskServiceHandler* GetDiskServiceVector() override;
  void SetDiskServiceVector(DiskServiceHandler* handler) override;
  DosReply AbsoluteRead(std::uint8_t drive, std::uint32_t sector, std::uint16_t count,
                        std::uint8_t* buffer) override;
  DosReply AbsoluteWrite(std::uint8_t drive, std::uint32_t sector, std::uint16_t count,
                         const std::uint8_t* buffer) override;
  void SetCtrlBreakCheck(bool on) override;
  [[noreturn]] void Terminate(std::uint8_t exit_code) override;
  [[noreturn]] void StopOnIoError(const char* report) override;

  bool ctrl_break_check() const { return ctrl_break_check_; }

 private:
  struct Drive;
  Drive* DriveAt(std::uint8_t drive);

  std::vector<std::unique_ptr<Drive>> drives_;  // index 0 = A:, null when absent
  std::uint8_t current_drive_ = 2;
  std::uint32_t free_memory_;
  std::vector<std::unique_ptr<FarBlock>> blocks_;
  EndHandler end_;
  std::uint64_t calls_ = 0;
  bool ctrl_break_check_ = true;
  DiskServiceHandler* disk_vector_ = nullptr;
};

}  // namespace zub::host
