// The report of runs that did not go through their whole tree: each gets
// its two summary lines, saying how it ended, whether the program ended
// it (Esc, the reset request, a start drive it cannot read) or the machine
// did (an I/O failure, a used-up key script).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/run_zub.h"
#include "platform/host/report_journal.h"
#include "scan/file_signatures.h"
#include "shell/program.h"
#include "support/boot_sample_builder.h"
#include "support/forwarding_dos.h"
#include "support/image_builder.h"
#include "support/machine_harness.h"
#include "support/menu_keys.h"
#include "support/program_setup.h"

namespace zub::test {
namespace {

const std::string kRight = std::string("\0M", 2);
// A file find's line as the report writes it, without a host path.
std::string FindLine(const std::string& subject, int entry) {
  std::string line = subject;
  line.resize(67, ' ');
  line += AsString(FileSignatureName(static_cast<std::int16_t>(entry)));
  while (line.back() == ' ') line.pop_back();
  return line + "\n";
}

std::string Counts(int found, int removed) {
  return "Number of virus found     " + std::to_string(found) + "   Number of virus removed   " +
         std::to_string(removed);
}

// Esc stops the walk: with keys typed ahead, the scan's poll at the first
// file takes the key meant for it, the question takes N, and the poll at
// the second file takes Esc, so one file was scanned.
TEST(ReportEnds, EscStopsTheRunAfterTheFilesItScanned) {
  MachineHarness h(Script({kDownKey, kDownKey, kDownKey, kEnterKey, {'x'}, {'n'}, kEscKey}));
  const Sample infected = InfectedProgram(5, SampleKind::kCom);
  WriteHostFile((h.folder() / "A.COM").string(), infected.bytes);
  WriteHostFile((h.folder() / "B.COM").string(), CleanProgram(SampleKind::kCom));
  WriteHostFile((h.folder() / "C.COM").string(), CleanProgram(SampleKind::kCom));
  const std::string path = FreshTestDir() + "/report.txt";
  {
    host::ReportJournal report(path, FixedReportTime);
    h.machine().SetJournal(&report);
    EXPECT_EQ(h.RunProgram(), kScriptUsedUp);
    h.machine().SetJournal(nullptr);
  }
  EXPECT_EQ(ReadFile(path), FindLine("C:\\A.COM", 5) + "    not removed: answered N\n" +
                                "ASK & CLEAN of C:\\ on " + kFixedReportDate +
                                ", stopped by Esc after 1 file\n" + Counts(1, 0) + "\n");
}

// DOS services whose every write fails, as on a full disk.
class FullDiskDos final : public ForwardingDos {
 public:
  using ForwardingDos::ForwardingDos;
  DosReply Write(std::uint16_t, const std::uint8_t*, std::uint16_t) override {
    return {true, dos_error::kGeneralFailure};
  }
};

// An I/O failure in the middle of a cleaning ends the program: the file's
// outcome line, then the run's summary, marked as ended by that failure.
TEST(ReportEnds, AnIoFailureGivesTheFilesOutcomeAndTheSummary) {
  MachineHarness h({});
  const Sample infected = InfectedProgram(3, SampleKind::kExe);
  WriteHostFile((h.folder() / "STOP.EXE").string(), infected.bytes);
  const std::string path = FreshTestDir() + "/report.txt";
  {
    host::ReportJournal report(path, FixedReportTime);
    h.machine().SetJournal(&report);
    FullDiskDos full(h.machine().dos());
    const Platform& p = h.machine().platform();
    ProgramState st(Platform{p.console, p.keyboard, p.speaker, full, p.bios, p.memory, p.journal,
                             p.backup});
    EXPECT_EQ(h.machine().Run([&](const Platform&) {
      PrepareProgramState(st);
      RunScan(st, 'Y');
    }),
              1);
    h.machine().SetJournal(nullptr);
  }
  EXPECT_EQ(ReadHostFile((h.folder() / "STOP.EXE").string()), infected.bytes);
  EXPECT_EQ(ReadFile(path), FindLine("C:\\STOP.EXE", 3) + "    not removed: I/O error\n" +
                                "CLEAN of C:\\ on " + kFixedReportDate +
                                ", ended by an I/O error (file write error while cleaning)\n" +
                                Counts(1, 0) + "\n");
}

// The question of ASK & CLEAN waits on a used-up key script: the run ends
// there, its find without an answer.
TEST(ReportEnds, AUsedUpKeyScriptEndsTheRunInTheReport) {
  const std::string dir = FreshTestDir();
  std::filesystem::create_directories(dir + "/c");
  WriteHostFile(dir + "/c/ASK.COM", InfectedProgram(5, SampleKind::kCom).bytes);
  WriteFile(dir + "/keys", kDown + kDown + kDown + "\r");
  const ZubRun run = RunZub({"--drive", "C:c", "--keys", "keys", "--report", "report.txt",
                             "--turbo"},
                            dir);
  EXPECT_EQ(run.exit_code, 3) << run.err;
  const std::string report = ReadFile(dir + "/report.txt");
  EXPECT_TRUE(report.starts_with("C:\\ASK.COM")) << report;
  EXPECT_NE(report.find("]\nASK & CLEAN of C:\\ on "), std::string::npos) << report;
  EXPECT_NE(report.find(", ended when the key script was used up\n" + Counts(1, 0) + "\n"),
            std::string::npos)
      << report;
}

// A start drive that cannot be read is named among what the run did not
// scan, and the run still has its summary.
TEST(ReportEnds, AStartDriveThatCannotBeReadIsNotScanned) {
  const std::string dir = FreshTestDir();
  std::filesystem::create_directories(dir + "/c");
  WriteFile(dir + "/blank.img", std::string(4 * 1024 * 1024, '\0'));
  // SELECT DRIVE on D:, then SCAN; the message waits on the used-up script.
  WriteFile(dir + "/keys", "\r" + kRight + "\r" + kDown + kDown + "\r");
  const ZubRun run = RunZub({"--drive", "C:c", "--drive", "D:blank.img", "--keys", "keys",
                             "--report", "report.txt", "--turbo"},
                            dir);
  EXPECT_EQ(run.exit_code, 3) << run.err;
  const std::string report = ReadFile(dir + "/report.txt");
  EXPECT_TRUE(report.starts_with("not scanned (disk read error): D:\\\nSCAN of D:\\ on ")) << report;
  EXPECT_TRUE(report.ends_with("\n" + Counts(0, 0) + "   Not scanned   1\n")) << report;
}

// HD.exebug's removal ends the program for the reset: the removal is told,
// then the summary, which counts it.
TEST(ReportEnds, TheResetRequestEndsTheRunInTheReport) {
  REQUIRE_IMAGE_TOOLS();
  const std::string dir = FreshTestDir();
  MakeFloppy(dir + "/floppy.img", 1440, "");
  const TestImage disk = MakeHardDisk(dir + "/hd.img", 4, 2048);
  const Bytes clean = ImageSector(disk.path, 0);
  Bytes infected = clean;
  std::fill(infected.begin() + 446, infected.begin() + 510, 0);
  PlaceBootPattern(infected, 18, true);
  infected[417] = 9;
  PutImageSector(disk.path, 0, infected);
  PutImageSector(disk.path, TrackSector(9), clean);
  // CLEAN; the message takes a key, then the program ends for the reset.
  WriteFile(dir + "/keys", kDown + kDown + kDown + kDown + "\r ");
  const ZubRun run = RunZub({"--drive", "A:floppy.img", "--drive", "C:hd.img", "--start", "A:\\",
                             "--keys", "keys", "--report", "report.txt", "--turbo"},
                            dir);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::string report = ReadFile(dir + "/report.txt");
  EXPECT_NE(report.find("HD.exebug\n    removed\nCLEAN of A:\\ on "), std::string::npos) << report;
  EXPECT_TRUE(report.ends_with(", ended by the reset request\n" + Counts(1, 1) + "\n")) << report;
}

}  // namespace
}  // namespace zub::test
