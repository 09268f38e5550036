// The boot-area scan in whole runs of the built zub: an infected floppy and
// an infected hard disk under SCAN, ASK & CLEAN and CLEAN, and a hard disk
// whose partition table a virus hid.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/run_zub.h"
#include "support/boot_sample_builder.h"
#include "support/menu_keys.h"
#include "sysareas/boot_templates.h"

namespace zub::test {
namespace {

// After the run: Esc leaves the result list, up and Enter choose EXIT, a
// key closes the closing screen.
const std::string kThenExit = "\x1bH\r ";

struct Mode {
  const char* name;
  int downs;           // from SELECT DRIVE to the item
  std::string answer;  // keys the find needs
  bool cleans;
};
const Mode kModes[] = {{"SCAN", 2, "", false},
                       {"ASK & CLEAN", 3, "y", true},
                       {"CLEAN", 4, "", true}};

struct ModeRun {
  ZubRun run;
  std::string report;
};

ModeRun RunMode(const std::string& dir, const Mode& mode, const std::vector<std::string>& drives,
            const std::string& keys_after) {
  std::string keys;
  for (int i = 0; i < mode.downs; ++i) keys += kDown;
  WriteFile(dir + "/keys", keys + "\r" + mode.answer + keys_after);
  std::vector<std::string> args = {"--turbo", "--keys", "keys", "--report", "report.txt"};
  args.insert(args.end(), drives.begin(), drives.end());
  ModeRun run;
  run.run = RunZub(args, dir);
  run.report = ReadFile(dir + "/report.txt");
  return run;
}

std::string BootLine(const std::string& name) {
  std::string line = "BOOT SECTOR";
  line.resize(67, ' ');
  return line + name.substr(0, 9);
}

// The find's line and, in the cleaning modes, its outcome line after it.
std::string FindInReport(const std::string& name, const Mode& mode) {
  return BootLine(name) + "\n" + (mode.cleans ? "    removed\n" : "");
}

std::string Summary(int found, int removed) {
  return "Number of virus found     " + std::to_string(found) + "   Number of virus removed   " +
         std::to_string(removed);
}

TEST(BootEndToEndTest, AnInfectedFloppyIsFoundAndRebuilt) {
  REQUIRE_IMAGE_TOOLS();
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    const std::string dir = FreshTestDir();
    const TestImage floppy = MakeFloppy(dir + "/floppy.img", 720, "");
    Bytes infected = ImageSector(floppy.path, 0);
    PlaceBootPattern(infected, 4, false);
    PutImageSector(floppy.path, 0, infected);
    const ModeRun run = RunMode(dir, mode, {"--drive", "A:floppy.img"}, kThenExit);
    EXPECT_EQ(run.run.exit_code, 0) << run.run.err;
    EXPECT_NE(run.report.find(FindInReport("holmtree", mode)), std::string::npos) << run.report;
    EXPECT_EQ(run.report.find("\n    ") != std::string::npos, mode.cleans) << run.report;
    EXPECT_NE(run.report.find(Summary(1, mode.cleans ? 1 : 0)), std::string::npos) << run.report;
    Bytes expected = infected;
    if (mode.cleans) {
      expected.assign(BootSectorTemplate(), BootSectorTemplate() + kSector);
      std::copy(infected.begin() + 11, infected.begin() + 30, expected.begin() + 11);
    }
    EXPECT_EQ(ImageSector(floppy.path, 0), expected);
    EXPECT_TRUE(floppy.FsckClean());
  }
}

TEST(BootEndToEndTest, AnInfectedHardDiskGetsItsSavedRecordBack) {
  REQUIRE_IMAGE_TOOLS();
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    const std::string dir = FreshTestDir();
    MakeFloppy(dir + "/floppy.img", 1440, "");
    const TestImage disk = MakeHardDisk(dir + "/hd.img", 4);
    int status = 0;
    const std::string partitions =
        RunCommand("cd " + Quoted(dir) + " && sfdisk -d hd.img 2>/dev/null", status);
    ASSERT_NE(partitions.find("start="), std::string::npos);
    const Bytes clean = ImageSector(disk.path, 0);
    // march6th keeps the clean record in sector 7.
    Bytes infected = clean;
    PlaceBootPattern(infected, 3, true);
    PutImageSector(disk.path, 0, infected);
    PutImageSector(disk.path, TrackSector(7), clean);
    const ModeRun run = RunMode(dir, mode, {"--drive", "A:floppy.img", "--drive", "C:hd.img"},
                            kThenExit);
    EXPECT_EQ(run.run.exit_code, 0) << run.run.err;
    EXPECT_NE(run.report.find(FindInReport("march6th", mode)), std::string::npos) << run.report;
    EXPECT_EQ(run.report.find("\n    ") != std::string::npos, mode.cleans) << run.report;
    EXPECT_NE(run.report.find(Summary(1, mode.cleans ? 1 : 0)), std::string::npos) << run.report;
    EXPECT_EQ(ImageSector(disk.path, 0), mode.cleans ? clean : infected);
    EXPECT_TRUE(disk.FsckClean());
    EXPECT_EQ(RunCommand("cd " + Quoted(dir) + " && sfdisk -d hd.img 2>/dev/null", status),
              partitions);
  }
}

// HD.exebug clears the partition table, so the disk's volume (here from
// sector 2048, where no conventional start finds it) cannot be reached and
// C: is a drive that cannot be read; from a clean floppy the run finds the
// virus in the master boot record, and CLEAN puts the saved record back,
// table included, and asks for a reset.
TEST(BootEndToEndTest, AHardDiskWithAHiddenTableIsScannedFromAFloppy) {
  REQUIRE_IMAGE_TOOLS();
  const std::string dir = FreshTestDir();
  MakeFloppy(dir + "/floppy.img", 1440, "");
  const TestImage disk = MakeHardDisk(dir + "/hd.img", 4, 2048);
  int status = 0;
  const std::string partitions =
      RunCommand("cd " + Quoted(dir) + " && sfdisk -d hd.img 2>/dev/null", status);
  const Bytes clean = ImageSector(disk.path, 0);
  Bytes infected = clean;
  std::fill(infected.begin() + 446, infected.begin() + 510, 0);
  PlaceBootPattern(infected, 18, true);
  infected[417] = 9;
  PutImageSector(disk.path, 0, infected);
  PutImageSector(disk.path, TrackSector(9), clean);
  const std::vector<std::string> drives = {"--drive", "A:floppy.img", "--drive", "C:hd.img",
                                           "--start", "A:\\"};

  // C: chosen in SELECT DRIVE: SCAN cannot enter it.
  WriteFile(dir + "/keys", std::string("\r\0M\r", 4) + kDown + kDown + "\r");
  std::vector<std::string> args = {"--turbo", "--keys", "keys", "--screen", "screen.txt"};
  args.insert(args.end(), drives.begin(), drives.end());
  ZubRun from_c = RunZub(args, dir);
  EXPECT_EQ(from_c.exit_code, 3) << from_c.err;
  EXPECT_NE(ReadFile(dir + "/screen.txt").find("disk read error"), std::string::npos);

  const ModeRun scan = RunMode(dir, kModes[0], drives, kThenExit);
  EXPECT_EQ(scan.run.exit_code, 0) << scan.run.err;
  EXPECT_NE(scan.report.find(BootLine("HD.exebug") + "\n"), std::string::npos) << scan.report;

  // CLEAN: the message takes a key, then the program ends for the reset.
  const ModeRun clean_run = RunMode(dir, kModes[2], drives, " ");
  EXPECT_EQ(clean_run.run.exit_code, 0) << clean_run.run.err;
  EXPECT_NE(clean_run.report.find(FindInReport("HD.exebug", kModes[2])), std::string::npos)
      << clean_run.report;
  EXPECT_EQ(ImageSector(disk.path, 0), clean);
  EXPECT_EQ(RunCommand("cd " + Quoted(dir) + " && sfdisk -d hd.img 2>/dev/null", status),
            partitions);
  EXPECT_TRUE(disk.FsckClean());
}

// monkey enciphers the partition table; with its saved record damaged the
// rebuilt record would keep the enciphered table. The report says what was
// done instead: the table written anew for the volume at sector 63, or,
// with no volume there, nothing.
TEST(BootEndToEndTest, AnEncipheredPartitionTableIsWrittenAnewOrTheRecordLeft) {
  REQUIRE_IMAGE_TOOLS();
  for (bool volume : {true, false}) {
    SCOPED_TRACE(volume ? "volume at sector 63" : "no volume");
    const std::string dir = FreshTestDir();
    MakeFloppy(dir + "/floppy.img", 1440, "");
    const TestImage disk = MakeHardDisk(dir + "/hd.img", 4);
    Bytes infected = ImageSector(disk.path, 0);
    PlaceBootPattern(infected, 10, true);
    const std::uint8_t key = 0x5A;
    for (std::size_t i = 446; i < 510; ++i) infected[i] ^= key;
    infected[447] = key;
    infected[114] = 3;
    PutImageSector(disk.path, 0, infected);
    PutImageSector(disk.path, TrackSector(3), Bytes(kSector, key));  // no signature once deciphered
    if (!volume) PutImageSector(disk.path, 63, Bytes(kSector, 0));
    // A key for each message: the monkey find, the damaged saved record,
    // and, without a volume, the table left.
    const std::vector<std::string> drives = {"--drive", "A:floppy.img", "--drive", "C:hd.img",
                                             "--start", "A:\\"};
    const ModeRun run =
        RunMode(dir, kModes[2], drives, std::string(volume ? 2 : 3, ' ') + kThenExit);
    EXPECT_EQ(run.run.exit_code, 0) << run.run.err;
    const std::string outcome =
        volume ? "    removed, partition table written anew for the volume found\n"
               : "    not removed: partition table damaged\n";
    EXPECT_NE(run.report.find(BootLine("H.d.monkey") + "\n" + outcome), std::string::npos)
        << run.report;
    EXPECT_NE(run.report.find(Summary(1, volume ? 1 : 0)), std::string::npos) << run.report;
    if (volume) {
      EXPECT_TRUE(disk.FsckClean());
    } else {
      EXPECT_EQ(ImageSector(disk.path, 0), infected);
    }
  }
}

}  // namespace
}  // namespace zub::test
