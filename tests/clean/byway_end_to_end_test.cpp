// CLEAN runs of the built program over FAT images that hold programs whose
// viruses moved bytes, scattered them, encrypted them or moved the file's
// directory entry; checked afterwards with fsck.fat, mdir and mtype.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/run_zub.h"
#include "support/byway_disk.h"
#include "support/menu_keys.h"

namespace zub::test {
namespace {

struct Placed {
  const char* name;
  Sample sample;
};

TEST(BywayEndToEndTest, CleanMendsTheDirectoryEntryAndTheMovedPrograms) {
  REQUIRE_IMAGE_TOOLS();
  for (const bool hard_disk : {false, true}) {
    SCOPED_TRACE(hard_disk ? "hard disk" : "floppy");
    const std::string dir = FreshTestDir() + (hard_disk ? "/c" : "/a");
    std::filesystem::create_directories(dir);
    const std::string image_name = hard_disk ? "disk.img" : "floppy.img";
    // A diskette is a BIOS disk as A: or B:, the hard disk as C:.
    const std::string drive = hard_disk ? "C:" : "A:";
    const TestImage image = hard_disk ? MakeHardDisk(dir + "/" + image_name, 8)
                                      : MakeFloppy(dir + "/" + image_name, 1440, "CLEAN");
    const std::vector<Placed> placed = {
        {"JOMBIS.COM", InfectedProgram(14, SampleKind::kCom)},
        {"STUB.COM", InfectedProgram(20, SampleKind::kCom)},
        {"HALF.EXE", InfectedProgram(11, SampleKind::kExe)},
        {"HALF.COM", InfectedProgram(11, SampleKind::kCom)},
        {"PRED.EXE", InfectedProgram(22, SampleKind::kExe)},
        {"TPVO.EXE", InfectedProgram(28, SampleKind::kNe)},
    };
    for (const Placed& p : placed) image.AddFile(p.name, AsText(p.sample.bytes));
    const BywayDisk byway = MakeBywayDisk(image, "BYWAY.COM", 0);
    const std::vector<std::string> findings_before = image.FsckFindings();
    ASSERT_FALSE(findings_before.empty()) << "the program's clusters are lost while infected";

    WriteFile(dir + "/keys", kClean + kLeave);
    const ZubRun run = RunZub({"--turbo", "--keys", "keys", "--report", "report.txt", "--drive",
                               drive + image_name, "--start", drive + "\\"},
                              dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string report = ReadFile(dir + "/report.txt");
    EXPECT_NE(report.find("Number of virus found     7   Number of virus removed   7"),
              std::string::npos)
        << report;

    EXPECT_EQ(image.FsckFindings(), findings_before) << "the body's clusters lost instead, nothing new";
    EXPECT_EQ(image.FileContents("BYWAY.COM"), AsText(byway.program));
    for (const Placed& p : placed) {
      EXPECT_EQ(image.FileContents(p.name), AsText(p.sample.cleaned)) << p.name;
    }
    EXPECT_EQ(image.Names("/"), (std::vector<std::string>{"JOMBIS.COM", "STUB.COM", "HALF.EXE",
                                                          "HALF.COM", "PRED.EXE", "TPVO.EXE",
                                                          "BYWAY.COM"}));
  }
}

// A user's trial: the sample copied onto a fresh diskette with mcopy, whose
// creation time (18:56:04, 9702h) sits where byway hides the start cluster
// and rotates to 2E05h, past the diskette's last cluster. CLEAN leaves the
// disk as it was and does not count the find as removed.
TEST(BywayEndToEndTest, CleanLeavesAnEntryWithACreationTimeAsItIs) {
  REQUIRE_IMAGE_TOOLS();
  const std::string dir = FreshTestDir();
  const TestImage image = MakeFloppy(dir + "/m.img", 1440, "TRIAL");
  const BywayDisk disk = CopyWithMtools(image, "BYWAY.COM", 0x9702);
  const std::vector<std::uint8_t> before = image.Bytes();

  // A key for the message, then the way out.
  WriteFile(dir + "/keys", kClean + " " + kLeave);
  const ZubRun run = RunZub({"--turbo", "--keys", "keys", "--report", "report.txt", "--drive",
                             "A:m.img", "--start", "A:\\"},
                            dir);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string report = ReadFile(dir + "/report.txt");
  EXPECT_NE(report.find("Number of virus found     1   Number of virus removed   0"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("not removed: refused"), std::string::npos) << report;
  EXPECT_EQ(image.Bytes(), before) << "not a byte of the diskette written";
  EXPECT_TRUE(image.FsckClean());
  EXPECT_EQ(image.FileContents("BYWAY.COM"), AsText(disk.body));
}

}  // namespace
}  // namespace zub::test
