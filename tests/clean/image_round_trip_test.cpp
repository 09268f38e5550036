// Every entry's removal on a FAT diskette image, where the file's new
// contents reach the disk at close through the image's clusters.
#include <gtest/gtest.h>

#include "clean/removal_test_fixture.h"

namespace zub::test {
namespace {

using ImageRoundTripTest = RemovalTest;

// All the programs share one diskette and one run, so each removal works on a file system that the
// earlier ones have already changed.
TEST_F(ImageRoundTripTest, CleanGivesEveryInfectedProgramBackOnAFloppyImage) {
  REQUIRE_IMAGE_TOOLS();
  const TestImage floppy = MakeFloppy(ScratchDirectory() + "/a.img", 1440, "ROUNDTRIP");
  struct Placed {
    std::string name;
    Sample sample;
  };
  std::vector<Placed> placed;
  for (const SampleCase& c : SearchedCases()) {
    if (c.entry == 8 || c.entry == 26) continue;  // nothing in the file to change
    // The name joins entry number and kind, so an entry sampled in two kinds gets two files as
    // long as the kinds' first two letters differ.
    placed.push_back({"E" + std::to_string(c.entry) + "." + KindName(c.kind).substr(0, 2),
                      InfectedProgram(c.entry, c.kind)});
    floppy.AddFile(placed.back().name, AsText(placed.back().sample.bytes));
  }
  host::DriveMount mount;
  mount.letter = 'A';
  mount.source = floppy.path;
  drives_ = {mount};
  StartMachine();
  s().scan_mode = 'Y';
  // No key is scripted, so a removal that stopped at a message would end the run with another exit
  // code than 0.
  EXPECT_EQ(Run([&](ProgramState& st) {
              for (const Placed& p : placed) {
                ScanFile(st, PString(p.name.c_str()),
                         static_cast<std::int32_t>(p.sample.bytes.size()));
              }
            }),
            0);
  EXPECT_EQ(s().counters.found, static_cast<std::int16_t>(placed.size()));
  EXPECT_EQ(s().counters.removed, static_cast<std::int16_t>(placed.size()));
  for (const Placed& p : placed) {
    // A deleted program has no cleaned bytes to compare; its name must read back as empty text.
    if (p.sample.removal == Removal::kDeletes) {
      EXPECT_EQ(floppy.FileContents(p.name), "") << p.name;
    } else {
      EXPECT_EQ(floppy.FileContents(p.name), AsText(p.sample.cleaned)) << p.name;
    }
  }
  std::string report;
  // Matching contents would not reveal lost clusters or a damaged allocation table.
  EXPECT_TRUE(floppy.FsckClean(&report)) << report;
}

}  // namespace
}  // namespace zub::test
