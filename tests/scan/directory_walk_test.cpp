#include "scan/directory_walk.h"

#include <gtest/gtest.h>

#include "support/forwarding_dos.h"
#include "support/image_builder.h"
#include "support/machine_harness.h"

namespace zub::test {
namespace {

class WalkTest : public MachineTest {
 protected:
  // Both walks of a run from the root of C:, as the scan command runs them.
  int RunBothWalks() {
    return Run([&](ProgramState&) {
      s().files_total = 0;
      s().files_scanned = 0;
      CountTree(s(), "*.*");
      // The scan starts without a stop request, whatever the count left in the flag.
      s().abort_request = false;
      ScanTree(s(), "*.*");
    });
  }

  int BarCells() {
    // The bar begins at column 15. The limit of 60 lies above the full bar of 51, so a bar that is
    // too long shows up as a wrong count, and the last column read is 74.
    int cells = 0;
    while (cells < 60 && machine().console().CharAt(15 + cells, 5) == 0xB1) ++cells;
    return cells;
  }
};

TEST_F(WalkTest, ProgressRowShowsPercentAndBarWithoutOverrunning) {
  struct Case {
    std::int16_t total;
    std::int16_t scanned;
    const char* percent;
    int cells;
  };
  // The percentage is rounded, while the bar has one cell more than half the exact percentage, cut
  // to a whole number. 1 of 7 is 14.29%: half is 7.14, so 7 + 1 = 8 cells. -30000 read unsigned is
  // 35,536, and 17,768 is exactly half: 25 + 1 = 26 cells. 32,767 of 65,535 is just under half: it
  // still shows 50%, but 24 + 1 = 25 cells.
  for (const Case& c :
       {Case{3, 1, " 33%", 17}, Case{3, 2, " 67%", 34}, Case{3, 3, "100%", 51},
        Case{7, 1, " 14%", 8}, Case{200, 1, "  1%", 1}, Case{200, 0, "  0%", 1},
        // the tree changed between the walks
        Case{0, 1, "100%", 51}, Case{2, 5, "100%", 51},
        // past 32,767 files the counters are taken unsigned
        Case{-30000, 17768, " 50%", 26}, Case{-1, -2, "100%", 50}, Case{-1, 32767, " 50%", 25}}) {
    // A new start for each case, so cells of a longer bar drawn before are not counted.
    StartMachine();
    s().files_total = c.total;
    s().files_scanned = c.scanned;
    ShowProgress(s());
    EXPECT_EQ(h().Text(10, 5, 4), c.percent) << c.total << " " << c.scanned;
    EXPECT_EQ(BarCells(), c.cells) << c.total << " " << c.scanned;
  }
}

TEST_F(WalkTest, BothWalksSeeHiddenAndSystemEntriesAndReturnToTheStart) {
  const Bytes gumnam = InfectedProgram(5, SampleKind::kCom).bytes;
  const Bytes whisper = InfectedProgram(21, SampleKind::kExe).bytes;
  MakeDirectory("SUB/DEEP");
  MakeDirectory("EMPTY");
  WriteFile("PLAIN.COM", gumnam);
  WriteFile("HIDDEN.COM", gumnam);
  WriteFile("SUB/SYSTEM.EXE", whisper);
  WriteFile("SUB/DEEP/SMALL.TXT", Bytes(10, 'x'));
  StartMachine();
  Dos& dos = machine().dos();
  // Attributes are set through the machine's DOS, hence after StartMachine. With SUB hidden as
  // well, its two files are reached only if the walks enter hidden directories.
  ASSERT_FALSE(dos.SetAttributes("HIDDEN.COM", dos_attr::kHidden).carry);
  ASSERT_FALSE(dos.SetAttributes("SUB\\SYSTEM.EXE", dos_attr::kSystem).carry);
  ASSERT_FALSE(dos.SetAttributes("SUB", dos_attr::kHidden).carry);
  ASSERT_EQ(RunBothWalks(), 0);
  EXPECT_EQ(s().files_total, 4);
  EXPECT_EQ(s().files_scanned, 4);
  auto lines = h().ResultLines();
  // Sorted so that the checks do not depend on the order in which the entries are listed.
  std::sort(lines.begin(), lines.end());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].substr(0, 13), "C:\\HIDDEN.COM");
  EXPECT_EQ(lines[1].substr(0, 12), "C:\\PLAIN.COM");
  EXPECT_EQ(lines[2].substr(0, 18), "C:\\SUB\\SYSTEM.EXE ");
  EXPECT_EQ(h().CurrentDirectory(), "C:\\");
  EXPECT_EQ(h().Text(10, 5, 4), "100%");
}

TEST_F(WalkTest, FloppyImageWalkLeavesOutTheVolumeLabel) {
  if (!HaveImageTools()) GTEST_SKIP() << "mtools and dosfstools are needed for images";
  const TestImage floppy = MakeFloppy(ScratchDirectory() + "/floppy.img", 1440, "ZUBTEST");
  floppy.AddFile("GUMNAM.COM", AsText(InfectedProgram(5, SampleKind::kCom).bytes));
  floppy.AddFile("WHISPER.EXE", AsText(InfectedProgram(21, SampleKind::kExe).bytes));
  floppy.AddDirectory("SUB");
  floppy.AddFile("SUB/ONEHALF.COM", AsText(InfectedProgram(11, SampleKind::kCom).bytes));
  floppy.SetAttributes("WHISPER.EXE", dos_attr::kHidden | dos_attr::kSystem);
  floppy.SetAttributes("SUB", dos_attr::kHidden);
  drives_ = {{'A', floppy.path, false}};
  StartMachine();
  ASSERT_EQ(Run([&](ProgramState&) {
              s().p.dos.SelectDisk(0);
              CountTree(s(), "*.*");
              ScanTree(s(), "*.*");
            }),
            0);
  EXPECT_EQ(s().files_total, 3);
  EXPECT_EQ(s().files_scanned, 3);
  auto lines = h().ResultLines();
  std::sort(lines.begin(), lines.end());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].substr(0, 13), "A:\\GUMNAM.COM");
  EXPECT_EQ(lines[1].substr(0, 18), "A:\\SUB\\ONEHALF.COM");
  EXPECT_EQ(lines[2].substr(0, 14), "A:\\WHISPER.EXE");
  EXPECT_EQ(h().CurrentDirectory(), "A:\\");
}

TEST_F(WalkTest, CountersPast32767FilesWrapAndTheRowStaysInBounds) {
  constexpr int kDirectories = 33;
  constexpr int kFilesEach = 1000;  // 33,000 files: past the signed 16-bit range
  for (int d = 0; d < kDirectories; ++d) {
    const std::string dir = "D" + std::to_string(d);
    MakeDirectory(dir);
    for (int f = 0; f < kFilesEach; ++f) {
      WriteFile(dir + "/F" + std::to_string(f), {});
    }
  }
  StartMachine();
  ASSERT_EQ(RunBothWalks(), 0);
  const auto expected = static_cast<std::int16_t>(kDirectories * kFilesEach);
  EXPECT_EQ(s().files_total, expected);
  EXPECT_EQ(s().files_scanned, expected);
  EXPECT_EQ(h().Text(10, 5, 4), "100%");
  EXPECT_EQ(BarCells(), 51);
  EXPECT_EQ(h().CurrentDirectory(), "C:\\");
}

TEST_F(WalkTest, EmptyStartDirectoryScansNothing) {
  StartMachine();
  ASSERT_EQ(RunBothWalks(), 0);
  EXPECT_EQ(s().files_total, 0);
  EXPECT_EQ(s().files_scanned, 0);
  EXPECT_EQ(BarCells(), 0) << "the progress row is not touched";
}

TEST_F(WalkTest, EscStopsTheWalkAfterTheCurrentFile) {
  const Bytes gumnam = InfectedProgram(5, SampleKind::kCom).bytes;
  MakeDirectory("A/B");
  for (const char* name : {"A/B/ONE.COM", "A/B/TWO.COM", "A/THREE.COM", "FOUR.COM"}) {
    WriteFile(name, gumnam);
  }
  // The first file drops the 'x' and is scanned; the second reads Esc.
  StartMachine({'x', 27});
  ASSERT_EQ(Run([&](ProgramState&) {
              CountTree(s(), "*.*");
              ScanTree(s(), "*.*");
            }),
            0);
  // Listed in name order: A\B\ONE, A\B\TWO (reads Esc), then each
  // enclosing walk still counts its next file without scanning it.
  EXPECT_TRUE(s().abort_request);
  // ONE.COM is the one file examined. The four counted are ONE, TWO, which read Esc, then THREE in
  // A and FOUR in the root.
  EXPECT_EQ(s().counters.found, 1);
  EXPECT_EQ(s().files_scanned, 4);
  EXPECT_EQ(h().CurrentDirectory(), "C:\\");
}

TEST_F(WalkTest, DirectoryThatCannotBeEnteredIsReportedAndSkipped) {
  // DOS keeps directory paths to 64 characters: the eighth level of
  // eight-character names cannot be entered.
  std::string path;
  std::string shown = "C:\\";
  for (char level = '1'; level <= '8'; ++level) {
    path += std::string(path.empty() ? "" : "/") + "LEVEL00" + level;
    shown += std::string(level > '1' ? "\\" : "") + "LEVEL00" + level;
  }
  MakeDirectory(path);
  WriteFile(path + "/LOST.COM", InfectedProgram(5, SampleKind::kCom).bytes);
  StartMachine({' '});  // the key that closes the message
  ASSERT_EQ(RunBothWalks(), 0);
  EXPECT_EQ(s().files_total, 0) << "the pre-pass skips it silently";
  EXPECT_EQ(s().last_key, ' ') << "the message waited for its key";
  // Its 74 characters show their last part in the StatusRow's 68 columns.
  EXPECT_EQ(h().Text(7, 21, 68), "..." + shown.substr(shown.size() - 65));
  EXPECT_EQ(h().Text(28, 23, 20), std::string(20, ' '));
  EXPECT_EQ(h().CurrentDirectory(), "C:\\");

  // A file listed after the directory is still scanned.
  WriteFile(path.substr(0, path.rfind('/')) + "/ZZ.COM",
            InfectedProgram(5, SampleKind::kCom).bytes);
  StartMachine({' '});
  ASSERT_EQ(RunBothWalks(), 0);
  EXPECT_EQ(s().files_scanned, 1);
  EXPECT_EQ(s().counters.found, 1);
  EXPECT_EQ(h().CurrentDirectory(), "C:\\");
}

// The machine's DOS, telling for each directory the first cluster a DOS
// would put in the search record: LOOP claims to be A again, as a crafted
// entry on a disk that leads back up the tree does.
class ClusterTellingDos final : public ForwardingDos {
 public:
  using ForwardingDos::ForwardingDos;
  std::uint16_t CurrentDirectoryCluster() override {
    PString path;
    dos_.GetCurrentDirectory(0, path);
    const std::string where(path.Data(), path.Length());
    if (where == "A" || where == "A\\B\\LOOP") return 5;
    if (where == "A\\B") return 6;
    return 0;
  }
};

TEST_F(WalkTest, NoWalkEntersADirectoryItIsInAlready) {
  MakeDirectory("A/B/LOOP");
  const Bytes sample = CleanProgram(SampleKind::kCom);
  for (const char* file : {"A/ONE.COM", "A/B/TWO.COM", "A/B/LOOP/THREE.COM"}) {
    WriteFile(file, sample);
  }
  StartMachine({' '});  // the key that closes the message
  ClusterTellingDos telling(machine().dos());
  const Platform& p = machine().platform();
  ProgramState st(
      Platform{p.console, p.keyboard, p.speaker, telling, p.bios, p.memory, p.journal, p.backup});
  ASSERT_EQ(Run([&](ProgramState&) {
              CountTree(st, "*.*");
              ScanTree(st, "*.*");
            }),
            0);
  EXPECT_EQ(st.files_total, 2);
  EXPECT_EQ(st.files_scanned, 2);
  EXPECT_EQ(st.last_key, ' ') << "the directory was reported as not scanned";
  EXPECT_EQ(st.walk_depth, 0);
  EXPECT_EQ(h().CurrentDirectory(), "C:\\");
}

}  // namespace
}  // namespace zub::test
