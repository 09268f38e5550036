// The read-ahead opens a file with the blocks it expects the scan to read
// (its first bytes and where its header points), by a copy of the scan's
// rules of where signatures lie. Here the real per-file scan runs over
// every sample on a folder drive, every byte it reads is recorded, and
// each must lie in what the read-ahead prepares for that file: a change of
// the scan's rules that the copy did not follow shows here instead of as
// a slow scan.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/host/folder_walkahead.h"
#include "scan/scan_file.h"
#include "support/forwarding_dos.h"
#include "support/forwarding_dos.h"
#include "support/image_builder.h"
#include "support/machine_harness.h"
#include "support/program_setup.h"

namespace zub::test {
namespace {

namespace fs = std::filesystem;

// The machine's DOS, with every file read recorded as the bytes it covered.
class ReadRecorder final : public ForwardingDos {
 public:
  using ForwardingDos::ForwardingDos;

  struct Span {
    std::uint32_t start;
    std::uint32_t length;
  };
  std::vector<Span> reads;

  DosReply Open(const PString& name, std::uint8_t access) override {
    DosReply reply = ForwardingDos::Open(name, access);
    if (!reply.carry) position_[reply.ax] = 0;
    return reply;
  }
  DosReply Read(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t count) override {
    DosReply reply = ForwardingDos::Read(handle, buffer, count);
    if (!reply.carry && reply.ax > 0) {
      reads.push_back(Span{position_[handle], reply.ax});
      position_[handle] += reply.ax;
    }
    return reply;
  }
  DosReply Seek(std::uint16_t handle, std::uint8_t method, std::int32_t offset,
                std::uint32_t& position) override {
    DosReply reply = ForwardingDos::Seek(handle, method, offset, position);
    if (!reply.carry) position_[handle] = position;
    return reply;
  }

 private:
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
