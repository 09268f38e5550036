// DOS services that hand every call on to other DOS services: the base of
// test doubles that fail or watch a few calls and leave the rest as they are.
#pragma once

#include <cstdlib>

#include "platform/dos.h"

namespace zub::test {

// Calls go to the Dos given to the constructor with the same arguments, and replies come back
// unchanged; output parameters such as path, space or record are passed on by reference, so the
// wrapped services fill the caller's own objects. A test double derives from this class, overrides
// the calls it wants to fail or watch, and reaches the ordinary behaviour through dos_. The
// override sees calls made through the wrapper; calls the wrapped services make among themselves
// bypass it.
class ForwardingDos : public Dos {
 public:
  // Keeps a reference and owns nothing, so the wrapped services must outlive this object.
  explicit ForwardingDos(Dos& dos) : dos_(dos) {}

  void SelectDisk(std::uint8_t drive) override { dos_.SelectDisk(drive); }
  std::uint8_t CurrentDrive() override { return dos_.CurrentDrive(); }
  DosReply GetCurrentDirectory(std::uint8_t drive, PString& path) override {
    return dos_.GetCurrentDirectory(drive, path);
  }
  DosReply ChangeDirectory(const PString& path) override { return dos_.ChangeDirectory(path); }
  DosReply GetDiskFreeSpace(std::uint8_t drive, DiskSpace& space) override {
    return dos_.GetDiskFreeSpace(drive, space);
  }
  DosReply FindFirst(const PString& pattern, std::uint8_t attributes,
                     SearchRecord& record) override {
    return dos_.FindFirst(pattern, attributes, record);
  }
  DosReply FindNext(SearchRecord& record) override { return dos_.FindNext(record); }
  bool EntryReachesCluster(std::uint8_t drive, std::uint16_t cluster) override {
    return dos_.EntryReachesCluster(drive, cluster);
  }
  std::uint16_t CurrentDirectoryCluster() override { return dos_.CurrentDirectoryCluster(); }
  DosReply Open(const PString& name, std::uint8_t access) override { return dos_.Open(name, access); }
  DosReply Close(std::uint16_t handle) override { return dos_.Close(handle); }
  DosReply Read(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t count) override {
    return dos_.Read(handle, buffer, count);
  }
  DosReply Write(std::uint16_t handle, const std::uint8_t* buffer, std::uint16_t count) override {
    return dos_.Write(handle, buffer, count);
  }
  DosReply Seek(std::uint16_t handle, std::uint8_t method, std::int32_t offset,
                std::uint32_t& position) override {
    return dos_.Seek(handle, method, offset, position);
  }
  DosReply Delete(const PString& name) override { return dos_.Delete(name); }
  DosReply GetAttributes(const PString& name, std::uint16_t& attributes) override {
    return dos_.GetAttributes(name, attributes);
  }
  DosReply SetAttributes(const PString& name, std::uint16_t attributes) override {
    return dos_.SetAttributes(name, attributes);
  }
  void DiskReset() override { dos_.DiskReset(); }
  std::uint32_t LargestFreeBlock() override { return dos_.LargestFreeBlock(); }
  FarBlock* AllocateBlock(std::uint16_t bytes) override { return dos_.AllocateBlock(bytes); }
  FarAddress ListOfLists() override { return dos_.ListOfLists(); }
  DiskServiceHandler* GetDiskServiceVector() override { return dos_.GetDiskServiceVector(); }
  // The handler is stored by the wrapped services, not here, so it stays installed when this
  // wrapper is destroyed, and GetDiskServiceVector asks the same place for it.
  void SetDiskServiceVector(DiskServiceHandler* handler) override {
    dos_.SetDiskServiceVector(handler);
  }
  DosReply AbsoluteRead(std::uint8_t drive, std::uint32_t sector, std::uint16_t count,
                        std::uint8_t* buffer) override {
    return dos_.AbsoluteRead(drive, sector, count, buffer);
  }
  DosReply AbsoluteWrite(std::uint8_t drive, std::uint32_t sector, std::uint16_t count,
                         const std::uint8_t* buffer) override {
    return dos_.AbsoluteWrite(drive, sector, count, buffer);
  }
  void SetCtrlBreakCheck(bool on) override { dos_.SetCtrlBreakCheck(on); }
  // The machine's ends never come back.
  [[noreturn]] void Terminate(std::uint8_t exit_code) override {
    // Returning from a [[noreturn]] function is undefined behaviour, so the abort closes that path
    // should the wrapped call come back.
    dos_.Terminate(exit_code);
    std::abort();
  }
  [[noreturn]] void StopOnIoError(const char* report) override {
    dos_.StopOnIoError(report);
    std::abort();
  }

 protected:
  // Protected so that a derived double can still make the plain call, for instance to let two
  // writes through and fail the third.
  Dos& dos_;
};

}  // namespace zub::test
