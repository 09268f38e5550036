// The read-ahead opens a file with the blocks it expects the scan to read
// (its first bytes and where its header points), by a copy of the scan's
// rules of where signatures lie. Here the real per-file scan runs over
// every sample on a folder drive, every byte it reads is recorded, and
// each must lie in what the read-ahead prepares for that file: a change of
// the scan's rules that the copy did not follow shows here instead of as
// a slow scan.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/host/folder_walkahead.h"
#include "scan/scan_file.h"
#include "support/image_builder.h"
#include "support/machine_harness.h"
#include "support/program_setup.h"

namespace zub::test {
namespace {

namespace fs = std::filesystem;

// The machine's DOS, with every file read recorded as the bytes it covered.
class ReadRecorder final : public Dos {
 public:
  explicit ReadRecorder(Dos& dos) : dos_(dos) {}

  struct Span {
    std::uint32_t start;
    std::uint32_t length;
  };
  std::vector<Span> reads;

  void SelectDisk(std::uint8_t drive) override { dos_.SelectDisk(drive); }
  std::uint8_t CurrentDrive() override { return dos_.CurrentDrive(); }
  DosReply GetCurrentDirectory(std::uint8_t drive, PString& path) override {
    return dos_.GetCurrentDirectory(drive, path);
  }
  DosReply ChangeDirectory(const PString& path) override { return dos_.ChangeDirectory(path); }
  DosReply FindFirst(const PString& pattern, std::uint8_t attributes,
                     SearchRecord& record) override {
    return dos_.FindFirst(pattern, attributes, record);
  }
  DosReply FindNext(SearchRecord& record) override { return dos_.FindNext(record); }
  DosReply Open(const PString& name, std::uint8_t access) override {
    DosReply reply = dos_.Open(name, access);
    if (!reply.carry) position_[reply.ax] = 0;
    return reply;
  }
  DosReply Close(std::uint16_t handle) override { return dos_.Close(handle); }
  DosReply Read(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t count) override {
    DosReply reply = dos_.Read(handle, buffer, count);
    if (!reply.carry && reply.ax > 0) {
      reads.push_back(Span{position_[handle], reply.ax});
      position_[handle] += reply.ax;
    }
    return reply;
  }
  DosReply Write(std::uint16_t handle, const std::uint8_t* buffer, std::uint16_t count) override {
    return dos_.Write(handle, buffer, count);
  }
  DosReply Seek(std::uint16_t handle, std::uint8_t method, std::int32_t offset,
                std::uint32_t& position) override {
    DosReply reply = dos_.Seek(handle, method, offset, position);
    if (!reply.carry) position_[handle] = position;
    return reply;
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
    dos_.Terminate(exit_code);
    std::abort();
  }
  [[noreturn]] void StopOnIoError(const char* report) override {
    dos_.StopOnIoError(report);
    std::abort();
  }

 private:
  Dos& dos_;
  std::map<std::uint16_t, std::uint32_t> position_;
};

bool Prepared(const host::FileHead& head, std::uint32_t offset) {
  for (std::size_t k = 0; k < head.extent_count; ++k) {
    const host::FileHead::Extent& e = head.extents[k];
    if (offset >= e.start && offset - e.start < e.length) return true;
  }
  return false;
}

TEST(ReadAheadCoverage, EveryByteTheScanReadsWasPreparedForIt) {
  std::vector<std::pair<std::string, Bytes>> files;
  for (const SampleCase& c : SearchedCases()) {
    files.emplace_back("E" + std::to_string(c.entry) + "." + KindName(c.kind),
                       InfectedProgram(c.entry, c.kind).bytes);
  }
  for (SampleKind kind : {SampleKind::kCom, SampleKind::kExe, SampleKind::kNe}) {
    files.emplace_back("CLEAN." + KindName(kind), CleanProgram(kind));
  }
  for (const NamedProgram& program : ProgramsPointingFar()) {
    files.emplace_back(program.name, program.bytes);
  }
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    MachineSetup setup;
    setup.drives.push_back(FolderDrive('C'));
    const fs::path folder = setup.drives.front().source;
    WriteHostFile((folder / name).string(), bytes);
    MachineHarness harness({}, setup);
    const Platform& machine = harness.machine().platform();
    ReadRecorder recorder(machine.dos);
    const Platform recorded{machine.console, machine.keyboard, machine.speaker, recorder,
                            machine.bios,    machine.memory,   machine.journal, machine.backup};
    ProgramState s(recorded);
    harness.machine().Run([&](const Platform&) {
      PrepareProgramState(s);
      s.scan_mode = 'N';
      ScanFile(s, PString(name.c_str()), static_cast<std::int32_t>(bytes.size()));
    });
    ASSERT_FALSE(recorder.reads.empty());
    const std::string real = host::RealPath(folder.string());
    const host::FolderRoot root(real);
    host::FileHead head;
    ASSERT_TRUE(host::OpenFileHead(root, real + "/" + name, head));
    // The first byte of the file that was not prepared, if any.
    auto first_miss = [&]() -> std::string {
      for (const ReadRecorder::Span& read : recorder.reads) {
        for (std::uint32_t at = read.start; at < read.start + read.length; ++at) {
          if (!Prepared(head, at)) {
            return "byte " + std::to_string(at) + " (a read of " + std::to_string(read.length) +
                   " at " + std::to_string(read.start) + ")";
          }
        }
      }
      return std::string();
    };
    EXPECT_EQ(first_miss(), "") << "was not read ahead";
    head.Close();
  }
}

}  // namespace
}  // namespace zub::test
