// CLEAN runs of the built program over FAT images whose chains are shared:
// an infected file cross-linked past its size into a clean file or a
// directory, and byway's one body behind several entries. Every file that
// was not infected reads as before, and fsck.fat finds nothing it did not
// find before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/run_zub.h"
#include "support/byway_disk.h"
#include "support/image_builder.h"
#include "support/menu_keys.h"
#include "support/sample_builder.h"

namespace zub::test {
namespace {

void ExpectNothingNew(const std::vector<std::string>& before, const TestImage& image) {
  for (const std::string& finding : image.FsckFindings()) {
    EXPECT_NE(std::find(before.begin(), before.end(), finding), before.end())
        << "new: " << finding << "\nbefore:\n"
        << [&] {
             std::string all;
             for (const std::string& b : before) all += b + "\n";
             return all;
           }();
  }
}

struct Drive {
  bool hard_disk;
  const char* letter;
  const char* image;
};
const Drive kDrives[] = {{false, "A:", "floppy.img"}, {true, "C:", "disk.img"}};

TestImage MakeImage(const Drive& drive, const std::string& dir) {
  return drive.hard_disk ? MakeHardDisk(dir + "/" + drive.image, 8)
                         : MakeFloppy(dir + "/" + drive.image, 1440, "SHARED");
}

std::string Clean(const Drive& drive, const std::string& dir, const std::string& keys) {
  WriteFile(dir + "/keys", keys);
  const ZubRun run = RunZub({"--turbo", "--keys", "keys", "--report", "report.txt", "--drive",
                             std::string(drive.letter) + drive.image, "--start",
                             std::string(drive.letter) + "\\"},
                            dir);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  return ReadFile(dir + "/report.txt");
}

// The FAT link of a cluster, set in every copy.
void SetLink(const TestImage& image, std::uint16_t cluster, std::uint16_t link) {
  Bytes bytes = image.Bytes();
  const std::size_t boot = static_cast<std::size_t>(image.offset);
  const std::size_t fat = boot + GetWord(bytes, boot + 14) * 512u;
  const std::size_t fat_bytes = GetWord(bytes, boot + 22) * 512u;
  const bool fat16 = image.ClusterCount() > 4084;
  for (std::size_t copy = 0; copy < bytes[boot + 16]; ++copy) {
    const std::size_t at = fat + copy * fat_bytes + (fat16 ? cluster * 2u : cluster * 3u / 2u);
    const std::uint16_t old = GetWord(bytes, at);
    std::uint16_t value = link;
    if (!fat16) {
      value = (cluster & 1) != 0 ? static_cast<std::uint16_t>((old & 0x000F) | (link << 4))
                                 : static_cast<std::uint16_t>((old & 0xF000) | (link & 0x0FFF));
    }
    PutWord(bytes, at, value);
  }
  WriteHostFile(image.path, bytes);
}

std::uint16_t StartCluster(const TestImage& image, const std::string& name) {
  return GetWord(image.Bytes(), static_cast<std::size_t>(RootEntryOf(image, name)) + 26);
}

// The infected program's chain runs on, past its size, into the second
// cluster of a clean file, or into a directory's first cluster. The
// cleaning cuts the program back to its own size.
TEST(FatCleanEndToEnd, ACrossLinkedInfectedFileIsCleanedAndItsNeighboursStayWhole) {
  REQUIRE_IMAGE_TOOLS();
  for (const Drive& drive : kDrives) {
    for (const bool into_directory : {false, true}) {
      SCOPED_TRACE(std::string(drive.letter) + (into_directory ? " into a directory" : " into a file"));
      const std::string dir = FreshTestDir() + (drive.hard_disk ? "/c" : "/a") +
                              (into_directory ? "d" : "f");
      std::filesystem::create_directories(dir);
      const TestImage image = MakeImage(drive, dir);
      const Sample sample = InfectedProgram(14, SampleKind::kCom);
      const std::string keep(9000, 'k');
      // The infected file comes first: the check at mount meets its chain
      // before the others.
      image.AddFile("VIRUS.COM", AsText(sample.bytes));
      image.AddDirectory("SUB");
      image.AddFile("SUB/INNER.TXT", "inner file");
      image.AddFile("KEEP.DAT", keep);
      // VIRUS.COM's last cluster leads on instead of ending.
      std::uint16_t last = StartCluster(image, "VIRUS.COM");
      const std::uint32_t cluster_bytes =
          drive.hard_disk ? static_cast<std::uint32_t>(image.Bytes()[image.offset + 13]) * 512u : 512u;
      last = static_cast<std::uint16_t>(last + (sample.bytes.size() - 1) / cluster_bytes);
      const std::uint16_t target = into_directory ? StartCluster(image, "SUB")
                                                  : static_cast<std::uint16_t>(
                                                        StartCluster(image, "KEEP.DAT") + 1);
      SetLink(image, last, target);
      const std::vector<std::string> before = image.FsckFindings();
      ASSERT_FALSE(before.empty()) << "fsck sees the cross-link";

      const std::string report = Clean(drive, dir, kClean + kLeave);
      EXPECT_NE(report.find("Number of virus found     1   Number of virus removed   1"),
                std::string::npos)
          << report;
      EXPECT_EQ(image.FileContents("VIRUS.COM"), AsText(sample.cleaned));
      EXPECT_EQ(image.FileContents("KEEP.DAT"), keep);
      EXPECT_EQ(image.FileContents("SUB/INNER.TXT"), "inner file");
      EXPECT_EQ(image.Names("SUB"), (std::vector<std::string>{"INNER.TXT"}));
      ExpectNothingNew(before, image);
    }
  }
}

// Three programs behind one body, the one that cannot be repaired first:
// all three are found; the first is disarmed in copies of its own of the
// body's clusters it writes, so the other two still read the body and are
// repaired.
TEST(FatCleanEndToEnd, ThreeEntriesOfOneBywayBodyAreAllFoundAndTheRepairableOnesMended) {
  REQUIRE_IMAGE_TOOLS();
  for (const Drive& drive : kDrives) {
    SCOPED_TRACE(drive.letter);
    const std::string dir = FreshTestDir() + (drive.hard_disk ? "/c" : "/a");
    std::filesystem::create_directories(dir);
    const TestImage image = MakeImage(drive, dir);
    image.AddFile("README.TXT", "a clean neighbour");
    const std::vector<BywayDisk> files =
        MakeSharedBywayDisk(image, {"LOST.COM", "FIRST.COM", "SECOND.COM"});
    const std::vector<std::string> before = image.FsckFindings();
    // The three programs' clusters are lost while infected (fsck.fat, busy
    // with the cross-links, does not count them).
    const std::uint32_t cluster_bytes =
        drive.hard_disk ? static_cast<std::uint32_t>(image.Bytes()[image.offset + 13]) * 512u : 512u;
    const std::size_t lost_before =
        3 * ((files[0].program.size() + cluster_bytes - 1) / cluster_bytes);

    // A key for the disarm's message, then the way out.
    const std::string report = Clean(drive, dir, kClean + " " + kLeave);
    EXPECT_NE(report.find("Number of virus found     3   Number of virus removed   2"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("LOST.COM"), std::string::npos) << report;
    EXPECT_NE(report.find("not removed: disarmed, first 120 bytes overwritten"), std::string::npos)
        << report;
    Bytes disarmed = files[0].body;
    for (std::size_t k = 0; k < 120; k += 2) {
      disarmed[k] = 0xCD;
      disarmed[k + 1] = 0x20;
    }
    EXPECT_EQ(image.FileContents("LOST.COM"), AsText(disarmed));
    EXPECT_EQ(image.FileContents("FIRST.COM"), AsText(files[1].program));
    EXPECT_EQ(image.FileContents("SECOND.COM"), AsText(files[2].program));
    EXPECT_EQ(image.FileContents("README.TXT"), "a clean neighbour");
    // Lost now: the first program's clusters, and the one body cluster of
    // which the first file got a copy of its own; nothing else is new.
    for (const std::string& finding : image.FsckFindings()) {
      unsigned long lost = 0;
      if (std::sscanf(finding.c_str(), "Reclaimed %lu unused cluster", &lost) == 1) {
        EXPECT_LT(lost, lost_before) << finding;
        continue;
      }
      EXPECT_NE(std::find(before.begin(), before.end(), finding), before.end()) << "new: " << finding;
    }
  }
}

}  // namespace
}  // namespace zub::test
