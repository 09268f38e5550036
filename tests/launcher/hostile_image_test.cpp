// SELECT PATH, SCAN and CLEAN of a floppy image crafted to mislead the file
// system: names DOS never writes (labels among them, with the directory
// bit set), directories that lead back up the tree or to a directory shown
// elsewhere, sizes past their chains. Each run ends as usual, finds the
// sample and leaves the image as it was (but for the cleaning).
#include <gtest/gtest.h>

#include <string>

#include "launcher/run_zub.h"
#include "support/crafted_floppy.h"
#include "support/image_builder.h"
#include "support/menu_keys.h"
#include "support/sample_builder.h"

namespace zub::test {
namespace {

TEST(HostileImage, RunsOverACraftedFloppyEndAndChangeNothingButTheFind) {
  REQUIRE_IMAGE_TOOLS();
  struct Run {
    const char* what;
    std::string keys;
    bool finds;    // the run scans for viruses
    bool cleans;   // and removes the one it finds
  };
  const Run runs[] = {
      {"SELECT PATH", kDown + "\r", false, false},
      {"SCAN", kDown + kDown + "\r", true, false},
      {"CLEAN", kDown + kDown + kDown + kDown + "\r", true, true},
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(r.what);
    const std::string dir = FreshTestDir();
    CraftedFloppy floppy(dir + "/disk.img");
    const Bytes sample = InfectedProgram(5, SampleKind::kCom).bytes;
    floppy.AddFile("SUB/VIRUS.COM", std::string(sample.begin(), sample.end()));
    floppy.AddEntry(0, "A\\B     COM", 0x20, 6, 1100);
    floppy.AddEntry(2, ".\\         ", 0x10, 2, 0);
    floppy.AddEntry(2, "BACK\\      ", 0x10, 0, 0);
    floppy.AddEntry(3, "SELF       ", 0x10, 3, 0);
    floppy.AddEntry(3, "UP         ", 0x10, 2, 0);
    floppy.AddEntry(3, "UP2        ", 0x10, 2, 0);
    floppy.AddEntry(0, "HUGE    COM", 0x20, 6, 0xFFFFFFF0);
    floppy.AddEntry(0, "DIRFILE    ", 0x10, 7, 0x7FFFFFFF);
    // Directory and label bits together, names that lead back up the tree.
    floppy.AddEntry(2, "..\\SUB    ", 0x18, 2, 0);
    floppy.AddEntry(3, "\\SUB      ", 0x1A, 2, 0);
    floppy.AddEntry(3, "..\\..     ", 0x3A, 0, 0);
    floppy.AddEntry(0, "SUB/       ", 0x3A, 2, 0);
    floppy.Store();
    WriteFile(dir + "/keys", r.keys);
    ZubRun run = RunZub({"--turbo", "--keys", "keys", "--report", "report.txt", "--drive",
                         "A:disk.img", "--start", "A:\\"},
                        dir);
    EXPECT_EQ(run.exit_code, 3) << run.err;
    if (r.finds) {
      const std::string report = ReadFile(dir + "/report.txt");
      EXPECT_NE(report.find("A:\\SUB\\VIRUS.COM  "), std::string::npos) << report;
      EXPECT_NE(report.find("Number of virus found     1"), std::string::npos) << report;
    }
    if (!r.cleans) {
      EXPECT_EQ(ReadHostFile(dir + "/disk.img"), floppy.bytes());
    }
  }
}

}  // namespace
}  // namespace zub::test
