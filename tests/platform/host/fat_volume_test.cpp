// The FAT12/FAT16 file system itself, checked against fsck.fat and mtools.
#include "platform/host/fat/fat_volume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos.h"
#include "platform/host/fat/disk_image.h"
#include "support/crafted_floppy.h"
#include "support/image_builder.h"

namespace zub::host {
namespace {

std::vector<std::uint8_t> Text(const std::string& s) { return {s.begin(), s.end()}; }

// Byte i is the letter at (i * seed + i / 97) mod 26, so with seed 3 the text starts A, D, G. The
// i / 97 term shifts the sequence by one letter after 97 bytes, which keeps it from simply
// repeating with a period of 26: a cluster read from the wrong place then shows up as wrong text.
// The result depends on the two arguments alone, so tests recompute the expected contents instead
// of keeping them.
std::string Pattern(std::size_t bytes, int seed) {
  std::string out(bytes, '\0');
  for (std::size_t i = 0; i < bytes; ++i)
    out[i] = static_cast<char>('A' + (i * seed + i / 97) % 26);
  return out;
}

// A volume mounted on an image through the machine's BIOS disk service.
class MountedVolume {
 public:
  // Builds the stack from the bottom up: image, BIOS disk, bus, sector route, volume. Drive number
  // 0x00 is the first floppy and 0x80 the first hard disk, as the BIOS counts them. The check is
  // an EXPECT because the ASSERT macros return from the function and cannot be used in a
  // constructor.
  explicit MountedVolume(const test::TestImage& image, bool read_only = false) {
    DiskImage disk;
    std::string error;
    EXPECT_TRUE(RecognizeImage(image.path, read_only, disk, error)) << error;
    disk_ = std::make_unique<BiosDisk>(disk.kind == DiskKind::kFloppy ? 0x00 : 0x80, disk);
    bus_.Attach(disk_.get());
    route_ = std::make_unique<BiosSectorRoute>(*disk_, bus_);
    volume_ = FatVolume::Mount(*route_, disk.volume);
  }
  // What was written becomes the image file's.
  void Commit() { EXPECT_TRUE(disk_->Commit()); }
  FatVolume& operator*() { return *volume_; }
  FatVolume* operator->() { return volume_.get(); }

  // A missing name records a test failure and still returns, with a default entry, since a
  // function with a result cannot use ASSERT. Find reports success and presence separately, so
  // both are checked.
  FatEntry Lookup(FatDirectory directory, const std::string& name) {
    FatEntry entry;
    bool found = false;
    EXPECT_EQ(volume_->Find(directory, FcbForm(name), entry, found), DriveResult::kOk);
    EXPECT_TRUE(found) << name;
    return entry;
  }
  std::vector<std::string> Names(FatDirectory directory) {
    std::vector<std::string> names;
    // Returning true asks for the next entry, so the names come back in directory order, with the
    // volume label among them.
    volume_->List(directory, [&](const FatEntry& e) {
      names.push_back(FromDirectoryName(e.name));
      return true;
    });
    return names;
  }

 private:
  // The order of these members matters: they are destroyed from the last to the first, so the
  // volume goes before the route it reads through, and the route before the bus and disk it refers
  // to.
  std::unique_ptr<BiosDisk> disk_;
  BiosDiskBus bus_;
  std::unique_ptr<BiosSectorRoute> route_;
  std::unique_ptr<FatVolume> volume_;
};

TEST(FatBootParameters, EachInvariantHasItsStatus) {
  // The figures of a 1.44 MB floppy. One reserved sector, two FATs of 9 and 14 sectors for 224
  // root entries of 32 bytes make 33 sectors, which is why a total of 33 below leaves no data
  // area. Two sectors per FAT are too short because 1024 bytes hold 682 FAT12 entries, while the
  // volume would have 2861 clusters.
  const BootParameters good{512, 1, 1, 2, 224, 2880, 0xF0, 9, 18, 2, 0};
  ASSERT_EQ(CheckBootParameters(good), FatStatus::kOk);
  struct Case {
    void (*spoil)(BootParameters&);
    FatStatus status;
  };
  const Case cases[] = {
      {[](BootParameters& p) { p.bytes_per_sector = 1024; }, FatStatus::kNotBytesPerSector512},
      {[](BootParameters& p) { p.sectors_per_cluster = 3; }, FatStatus::kBadSectorsPerCluster},
      {[](BootParameters& p) { p.sectors_per_cluster = 0; }, FatStatus::kBadSectorsPerCluster},
      {[](BootParameters& p) { p.reserved_sectors = 0; }, FatStatus::kNoReservedSectors},
      {[](BootParameters& p) { p.fat_count = 3; }, FatStatus::kBadFatCount},
      {[](BootParameters& p) { p.root_entries = 0; }, FatStatus::kNoRootEntries},
      {[](BootParameters& p) { p.total_sectors = 0; }, FatStatus::kNoTotalSectors},
      {[](BootParameters& p) { p.media = 0xE5; }, FatStatus::kBadMediaByte},
      {[](BootParameters& p) { p.sectors_per_fat = 0; }, FatStatus::kNoFatSectors},
      {[](BootParameters& p) { p.total_sectors = 33; }, FatStatus::kNoDataArea},
      {[](BootParameters& p) {
         // 200000 - 1 - 2 * 600 - 14 leaves 198785 one-sector clusters, far more than the 65524
         // that FAT16 can number.
         p.total_sectors = 200000;
         p.sectors_per_fat = 600;
       },
       FatStatus::kTooManyClusters},
      {[](BootParameters& p) { p.sectors_per_fat = 2; }, FatStatus::kFatTooShort},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that one case's damage cannot decide the status of the next.
    BootParameters p = good;
    c.spoil(p);
    EXPECT_EQ(CheckBootParameters(p), c.status) << FatStatusText(c.status);
  }
}

TEST(FatVolume, ReadsWhatMtoolsWrote) {
  REQUIRE_IMAGE_TOOLS();
  std::string dir = test::ScratchDirectory();
  test::TestImage image = test::MakeFloppy(dir + "/a.img", 1440, "TOOLS");
  std::string big = Pattern(5000, 3);
  image.AddDirectory("SUB");
  image.AddFile("SUB/BIG.DAT", big);
  image.AddFile("Long File Name.txt", "long");  // a long name before its 8.3 entry
  MountedVolume volume(image);
  // The label is listed like any other entry, while the slots that hold the long name are not; the
  // file appears under its 8.3 alias.
  EXPECT_EQ(volume.Names(FatDirectory{0}),
            (std::vector<std::string>{"TOOLS", "SUB", "LONGFI~1.TXT"}));
  FatEntry sub = volume.Lookup(FatDirectory{0}, "SUB");
  EXPECT_EQ(sub.attribute & dos_attr::kDirectory, dos_attr::kDirectory);
  EXPECT_EQ(volume.Names(FatDirectory{sub.cluster}),
            (std::vector<std::string>{".", "..", "BIG.DAT"}));
  // Asked for in lower case on purpose: the name must match the upper-case entry on the disk.
  FatEntry file = volume.Lookup(FatDirectory{sub.cluster}, "big.dat");
  ASSERT_EQ(file.size, big.size());
  std::string read(big.size(), '\0');
  ASSERT_EQ(volume->ReadFile(file, 0, file.size, reinterpret_cast<std::uint8_t*>(read.data())),
            DriveResult::kOk);
  EXPECT_EQ(read, big);
  // Bytes 1000 to 1699 start inside the file's second 512-byte sector and end inside its fourth,
  // so both ends of the read need a partial copy.
  std::string middle(700, '\0');
  ASSERT_EQ(volume->ReadFile(file, 1000, 700, reinterpret_cast<std::uint8_t*>(middle.data())),
            DriveResult::kOk);
  EXPECT_EQ(middle, big.substr(1000, 700));
}

TEST(FatVolume, ChangesStayConsistentForFsckAndMtools) {
  REQUIRE_IMAGE_TOOLS();
  std::string dir = test::ScratchDirectory();
  // FAT12 packs its entries into 12 bits and FAT16 uses whole words, so the same steps run on both
  // to cover both ways of storing a chain.
  for (bool hard_disk : {false, true}) {
    SCOPED_TRACE(hard_disk ? "FAT16 hard disk" : "FAT12 floppy");
    test::TestImage image = hard_disk ? test::MakeHardDisk(dir + "/c.img", 8)
                                      : test::MakeFloppy(dir + "/a.img", 360, "SMALL");
    image.AddDirectory("SUB");
    image.AddFile("KEEP.TXT", "keep");
    image.AddFile("Long Name Kept.txt", "long");
    image.AddFile("GONE.COM", Pattern(3000, 5));
    image.AddFile("Long Gone Name.txt", Pattern(1500, 2));
    MountedVolume volume(image);
    // Kept for the whole round: the directory's start cluster stays the same while new files make
    // it longer.
    FatEntry sub = volume.Lookup(FatDirectory{0}, "SUB");

    // Grow, shrink and empty files; the freed clusters are used again.
    FatEntry gone = volume.Lookup(FatDirectory{0}, "GONE.COM");
    ASSERT_EQ(volume->Delete(gone), DriveResult::kOk);
    ASSERT_EQ(volume->Delete(volume.Lookup(FatDirectory{0}, "LONGGO~1.TXT")), DriveResult::kOk);
    std::vector<FatEntry> made;
    for (int i = 0; i < 20; ++i) {  // more than a subdirectory cluster holds
      FatEntry entry;
      ASSERT_EQ(volume->Create(FatDirectory{sub.cluster}, FcbForm("F" + std::to_string(i) + ".BIN"),
                               0, entry),
                DriveResult::kOk);
      // The sizes cycle through 0, 700, 1400 and 2100 bytes, so empty files and files of several
      // lengths alternate, with a different seed for each.
      ASSERT_EQ(volume->CommitFile(entry, Text(Pattern(700 * (i % 4), i + 1))), DriveResult::kOk);
      // Copied after CommitFile, which updates the entry it is given. A copy taken right after
      // Create would lack the start cluster and size that the later rewrites and the Delete work
      // from.
      made.push_back(entry);
    }
    // F3 shrinks from 2100 bytes to 5, F5 grows from 700 to 9000, F6 goes from 1400 to nothing and
    // F7 is removed while it holds 2100.
    ASSERT_EQ(volume->CommitFile(made[3], Text("short")), DriveResult::kOk);
    ASSERT_EQ(volume->CommitFile(made[5], Text(Pattern(9000, 7))), DriveResult::kOk);
    ASSERT_EQ(volume->CommitFile(made[6], {}), DriveResult::kOk);
    ASSERT_EQ(volume->Delete(made[7]), DriveResult::kOk);
    FatEntry keep = volume.Lookup(FatDirectory{0}, "KEEP.TXT");
    ASSERT_EQ(volume->SetAttribute(keep, dos_attr::kReadOnly | dos_attr::kHidden),
              DriveResult::kOk);

    // The tools below read the host file, so the changes have to be committed first.
    volume.Commit();
    std::string report;
    EXPECT_TRUE(image.FsckClean(&report)) << report;
    EXPECT_EQ(image.FileContents("SUB/F3.BIN"), "short");
    EXPECT_EQ(image.FileContents("SUB/F5.BIN"), Pattern(9000, 7));
    EXPECT_EQ(image.FileContents("SUB/F6.BIN"), "");
    // F19 was not touched after it was made: 19 % 4 is 3, hence 2100 bytes, and its seed is 19 +
    // 1. It shows that the later changes to its neighbours took none of its clusters.
    EXPECT_EQ(image.FileContents("SUB/F19.BIN"), Pattern(700 * 3, 20));
    EXPECT_EQ(image.FileContents("Long Name Kept.txt"), "long");
    // Create was given attribute 0, so the archive bit comes from CommitFile. SetAttribute on
    // KEEP.TXT, in contrast, leaves just the two bits it was given.
    EXPECT_EQ(image.Attributes("SUB/F5.BIN"), "A");
    EXPECT_EQ(image.Attributes("KEEP.TXT"), "HR");
    std::vector<std::string> names = image.Names("SUB");
    EXPECT_EQ(names.size(), 19u);
    EXPECT_EQ(std::count(names.begin(), names.end(), "F7.BIN"), 0);
  }
}

TEST(FatVolume, KeepsBothFatCopiesEqual) {
  REQUIRE_IMAGE_TOOLS();
  std::string dir = test::ScratchDirectory();
  test::TestImage image = test::MakeFloppy(dir + "/a.img", 720, "COPIES");
  {
    // The inner block ends the mount before the image is read. No Commit is called here, so the
    // checks below count on the written bytes being in the file once the volume is gone.
    MountedVolume volume(image);
    FatEntry entry;
    ASSERT_EQ(volume->Create(FatDirectory{0}, FcbForm("ODD.DAT"), 0, entry), DriveResult::kOk);
    // The one byte past 7 KB needs an eighth cluster of 1024 bytes, so the chain has both even and
    // odd FAT12 entries to write in each copy.
    ASSERT_EQ(volume->CommitFile(entry, Text(Pattern(7 * 1024 + 1, 9))), DriveResult::kOk);
  }
  std::vector<std::uint8_t> bytes = image.Bytes();
  const std::size_t fat = 512, fat_bytes = 3 * 512;  // 720 KB: 3 sectors per FAT
  // The first FAT starts at sector 1, right after the boot sector, and the second follows it
  // directly. Equal copies alone could both be wrong, so the contents are read back as well.
  EXPECT_EQ(0, std::memcmp(bytes.data() + fat, bytes.data() + fat + fat_bytes, fat_bytes));
  EXPECT_EQ(image.FileContents("ODD.DAT"), Pattern(7 * 1024 + 1, 9));
}

TEST(FatVolume, BrokenChainsEndAtTheLastGoodCluster) {
  REQUIRE_IMAGE_TOOLS();
  std::string dir = test::ScratchDirectory();
  struct Case {
    const char* what;
    void (*spoil)(std::vector<std::uint8_t>& bytes, std::size_t entry);
    std::uint32_t size;  // what the file keeps
  };
  // The file has 1500 bytes in three clusters of 512. A start cluster that is out of range leaves
  // nothing of it, and cluster numbers begin at 2, so 1 is out of range too. In the last case byte
  // 29, the second of the size field, turns 0x05DC into 0x40DC, or 16604 bytes, and the size is
  // held to the chain's 3 * 512 = 1536.
  const Case cases[] = {
      {"start cluster past the volume",
       [](std::vector<std::uint8_t>& b, std::size_t entry) {
         // Bytes 26 and 27 of an entry are its start cluster, low byte first. This gives 0x0FF0,
         // or 4080, while the last cluster of a 1.44 MB floppy is 2848.
         b[entry + 26] = 0xF0, b[entry + 27] = 0x0F;
       },
       0},
      {"start cluster 1",
       [](std::vector<std::uint8_t>& b, std::size_t entry) { b[entry + 26] = 1; }, 0},
      {"chain in a loop",  // FAT12 entry of cluster 2 (the file's first) points at 2
       [](std::vector<std::uint8_t>& b, std::size_t) {
         // Cluster 2's entry is byte 3 of the FAT and the low half of byte 4; the high half
         // belongs to cluster 3 and is kept. Both FAT copies are changed alike, so that they still
         // agree. The chain is cut where cluster 2 would come up again, after 512 bytes.
         for (std::size_t fat : {512u, 512u + 9 * 512u}) b[fat + 3] = 0x02, b[fat + 4] &= 0xF0;
       },
       512},
      {"chain into a free cluster",  // cluster 3 points at free cluster 9
       [](std::vector<std::uint8_t>& b, std::size_t) {
         // Cluster 3 is odd, so its lowest four bits are the high half of byte 4. Changing them
         // from 4 to 9 leaves cluster 2's link alone, and clusters 2 and 3 remain: 1024 bytes.
         for (std::size_t fat : {512u, 512u + 9 * 512u}) b[fat + 4] = (b[fat + 4] & 0x0F) | 0x90;
       },
       1024},
      {"size beyond the chain",
       [](std::vector<std::uint8_t>& b, std::size_t entry) { b[entry + 29] = 0x40; }, 1536},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TestImage image = test::MakeFloppy(dir + "/a.img", 1440, "BROKEN");
    const std::string data = Pattern(1500, 4);
    image.AddFile("FILE.DAT", data);  // clusters 2, 3, 4
    std::vector<std::uint8_t> bytes = image.Bytes();
    const char kName[] = "FILE    DAT";
    // The root directory starts at sector 19, after the boot sector and two FATs of 9. The search
    // covers its first sector, and kName + 11 leaves out the terminating zero.
    auto at = std::search(bytes.begin() + 19 * 512, bytes.begin() + 20 * 512, kName, kName + 11);
    ASSERT_NE(at, bytes.begin() + 20 * 512);
    c.spoil(bytes, static_cast<std::size_t>(at - bytes.begin()));
    test::WriteHostFile(image.path, bytes);
    MountedVolume volume(image);
    FatEntry file = volume.Lookup(FatDirectory{0}, "FILE.DAT");
    EXPECT_EQ(file.size, c.size);
    std::string read(file.size, '\0');
    ASSERT_EQ(volume->ReadFile(file, 0, file.size, reinterpret_cast<std::uint8_t*>(read.data())),
              DriveResult::kOk);
    // Where the size is held to 1536, the last 36 bytes are whatever filled the cluster after the
    // data, so the comparison stops at 1500.
    EXPECT_EQ(read.substr(0, 1500), data.substr(0, std::min<std::size_t>(file.size, 1500)));
    EXPECT_EQ(image.Bytes(), bytes);  // nothing mended behind the caller's back
  }
}

// Every name, with its size, under a directory, depth first.
void Walk(MountedVolume& volume, FatDirectory directory, const std::string& prefix,
          std::vector<std::string>& seen) {
  // Entries are gathered first and followed afterwards, so that no directory is listed and no file
  // read from inside List's callback.
  std::vector<FatEntry> entries;
  volume->List(directory, [&](const FatEntry& e) {
    entries.push_back(e);
    return true;
  });
  for (const FatEntry& e : entries) {
    std::string name = FromDirectoryName(e.name);
    // Following "." or ".." would never end. Nothing else here guards against a loop: the walk
    // relies on the volume not showing directories that lead back to themselves or to an ancestor.
    if (name == "." || name == ".." || (e.attribute & dos_attr::kVolumeLabel) != 0) continue;
    seen.push_back(prefix + name + ":" + std::to_string(e.size));
    if ((e.attribute & dos_attr::kDirectory) != 0) {
      Walk(volume, FatDirectory{e.cluster}, prefix + name + "\\", seen);
    } else {
      // Sized by what the volume reports. An entry that claims nearly 4 GB must therefore have
      // been cut to its chain by now, or this would try to allocate all of it.
      std::vector<std::uint8_t> data(e.size);
      EXPECT_EQ(volume->ReadFile(e, 0, e.size, data.data()), DriveResult::kOk) << name;
    }
  }
}

TEST(FatVolume, EntriesNoDosWroteAreNotShown) {
  REQUIRE_IMAGE_TOOLS();
  // The tree that CraftedFloppy starts with. SUB is at cluster 2, SUB\DEEP at 3, IN.COM ends at
  // cluster 5 and ONE.COM holds 6, 7 and 8; the cases below aim at these numbers.
  const std::vector<std::string> sound = {"SUB:0", "SUB\\DEEP:0", "SUB\\IN.COM:700",
                                          "ONE.COM:1100"};
  struct Case {
    const char* what;
    void (*craft)(test::CraftedFloppy& f);
    std::vector<std::string> extra;  // shown besides the sound tree
    // Needed where a crafted entry displaces a sound one. TWIN and SUB\DEEP both start at cluster
    // 3; the check goes through the root before it goes into SUB, so TWIN is met first and DEEP is
    // the one dropped.
    std::vector<std::string> missing = {};
  };
  // AddEntry takes the directory's start cluster (0 for the root), the 11-byte name, the
  // attribute, the start cluster and the size. For FILEDIR, the letters of ONE.COM serve as
  // 32-byte entries: the one named EGIKMOQS.UWY has the next letter, A or 0x41, as its attribute,
  // which is neither a directory nor a label. Two letters as a start cluster are at least 0x4141,
  // far past the volume, so these files have size 0.
  const Case cases[] = {
      {"a backslash in a name",
       [](test::CraftedFloppy& f) { f.AddEntry(0, "A\\B     COM", 0x20, 6, 1100); }, {}},
      {"a dot and a backslash",
       [](test::CraftedFloppy& f) { f.AddEntry(2, ".\\         ", 0x10, 2, 0); }, {}},
      {"a slash and control bytes",
       [](test::CraftedFloppy& f) {
         f.AddEntry(0, "X/Y     COM", 0x20, 0, 0);
         f.AddEntry(0, "\x01\x02     COM", 0x20, 0, 0);
       },
       {}},
      {"a blank inside a name", [](test::CraftedFloppy& f) { f.AddEntry(0, "A B     COM", 0x20, 0, 0); },
       {}},
      {"dot entries in the root", [](test::CraftedFloppy& f) { f.AddEntry(0, "..         ", 0x10, 2, 0); },
       {}},
      {"a directory that is its own entry",
       [](test::CraftedFloppy& f) { f.AddEntry(3, "SELF       ", 0x10, 3, 0); }, {}},
      {"a directory leading to an ancestor",
       [](test::CraftedFloppy& f) {
         // UP leads back to SUB, and start cluster 0 stands for the root. Shown, either would send
         // Walk round for ever.
         f.AddEntry(3, "UP         ", 0x10, 2, 0);
         f.AddEntry(3, "ROOT       ", 0x10, 0, 0);
       },
       {}},
      {"a second entry for a directory",  // the first the check meets keeps it
       [](test::CraftedFloppy& f) { f.AddEntry(0, "TWIN       ", 0x10, 3, 0); }, {"TWIN:0"},
       {"SUB\\DEEP:0"}},
      {"a huge size",
       [](test::CraftedFloppy& f) {
         // The entry claims 0xFFFFFFF0 bytes, but 0xFFF ends its chain at the first cluster, so
         // 512 remain.
         f.AddEntry(0, "HUGE    COM", 0x20, 9, 0xFFFFFFF0);
         f.SetFat(9, 0xFFF);
       },
       {"HUGE.COM:512"}},
      {"a file that holds a directory's clusters",  // SUB's one cluster, as DOS reads it
       [](test::CraftedFloppy& f) { f.AddEntry(0, "DIRFILE COM", 0x20, 2, 4096); },
       {"DIRFILE.COM:512"}},
      {"a directory over a file's clusters",  // DOS reads ONE.COM's bytes as entries
       [](test::CraftedFloppy& f) { f.AddEntry(0, "FILEDIR    ", 0x10, 6, 0); },
       {"FILEDIR:0", "FILEDIR\\EGIKMOQS.UWY:0", "FILEDIR\\EGIKMOQS.UWY:0",
        "FILEDIR\\FHJLNPRT.VXA:0", "FILEDIR\\FHJLNPRT.VXZ:0", "FILEDIR\\GIKNPRTV.XZB:0",
        "FILEDIR\\HJLNPRTV.XZB:0", "FILEDIR\\IKMOQSUW.YAC:0", "FILEDIR\\IKMOQSUW.YAC:0",
        "FILEDIR\\JLNPRTVX.ACE:0", "FILEDIR\\JLNPRTVX.ZBD:0"}},
      {"cross-linked files",  // LINK.COM reads on into ONE.COM's last two clusters
       [](test::CraftedFloppy& f) {
         // The chain is 20, 7, 8: three clusters, so 5000 is cut to 1536. Sharing clusters does
         // not hide a file or shorten ONE.COM; both stay readable.
         f.AddEntry(0, "LINK    COM", 0x20, 20, 5000);
         f.SetFat(20, 7);
       },
       {"LINK.COM:1536"}},
      {"an entry in the middle of another's chain",  // ONE.COM's last two clusters
       [](test::CraftedFloppy& f) { f.AddEntry(0, "MID     COM", 0x20, 7, 5000); },
       {"MID.COM:1024"}},
      {"two entries into one chain with a loop",  // 20, 21, 22 and back to 21
       [](test::CraftedFloppy& f) {
         // LOOPA passes 20, 21 and 22 before 21 comes up again, so it keeps 3 * 512 bytes. LOOPB
         // starts at 22, goes to 21 and is back at 22, so it keeps 2 * 512.
         f.AddEntry(0, "LOOPA   COM", 0x20, 20, 5000);
         f.AddEntry(0, "LOOPB   COM", 0x20, 22, 5000);
         f.SetFat(20, 21);
         f.SetFat(21, 22);
         f.SetFat(22, 21);
       },
       {"LOOPA.COM:1536", "LOOPB.COM:1024"}},
  };
  std::string dir = test::ScratchDirectory();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::CraftedFloppy floppy(dir + "/a.img");
    c.craft(floppy);
    const test::TestImage& image = floppy.Store();
    MountedVolume volume(image);
    std::vector<std::string> seen;
    Walk(volume, FatDirectory{0}, "", seen);
    std::vector<std::string> expected = sound;
    expected.insert(expected.end(), c.extra.begin(), c.extra.end());
    for (const std::string& gone : c.missing) std::erase(expected, gone);
    std::sort(expected.begin(), expected.end());
    std::sort(seen.begin(), seen.end());
    // Both lists are sorted because the order of the walk is not at issue. They are compared as
    // lists rather than sets, so two entries of the same name must both appear.
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(image.Bytes(), floppy.bytes());
  }
}

// The sectors a volume reads, counted.
class CountingDevice final : public SectorDevice {
 public:
  // Holds a reference, so the wrapped device has to outlive this one. Being a SectorDevice itself,
  // it can be put between a volume and its route without either noticing.
  explicit CountingDevice(SectorDevice& device) : device_(device) {}
  DriveResult ReadSectors(std::uint32_t sector, std::uint16_t count, std::uint8_t* data) override {
    // Counts sectors, not calls, so reading many sectors in one call does not make the total look
    // small.
    reads += count;
    return device_.ReadSectors(sector, count, data);
  }
  DriveResult WriteSectors(std::uint32_t sector, std::uint16_t count,
                           const std::uint8_t* data) override {
    return device_.WriteSectors(sector, count, data);
  }
  long reads = 0;

 private:
  SectorDevice& device_;
};

TEST(FatVolume, FindingEveryFileOfABigDirectoryReadsItOnce) {
  REQUIRE_IMAGE_TOOLS();
  // BIG holds 640 entries in the 40 clusters 100 to 139.
  test::CraftedFloppy floppy(test::ScratchDirectory() + "/a.img");
  // 40 clusters of 512 bytes hold 16 entries of 32 bytes each, which makes 640: the directory is
  // exactly full.
  constexpr int kFiles = 640;
  floppy.AddEntry(0, "BIG        ", 0x10, 100, 0);
  for (std::uint16_t cluster = 100; cluster < 139; ++cluster) floppy.SetFat(cluster, cluster + 1);
  floppy.SetFat(139, 0xFFF);
  // Starting at 10000 gives all the names the same length, F10000.COM to F10639.COM.
  auto name_of = [](int i) { return "F" + std::to_string(10000 + i) + ".COM"; };
  for (int i = 0; i < kFiles; ++i) {
    floppy.AddEntry(100, FcbForm(name_of(i)).data(), 0x20, 0, 0);
  }
  const test::TestImage& image = floppy.Store();
  DiskImage disk;
  std::string error;
  ASSERT_TRUE(RecognizeImage(image.path, false, disk, error)) << error;
  BiosDisk bios_disk(0x00, disk);
  BiosDiskBus bus;
  bus.Attach(&bios_disk);
  BiosSectorRoute route(bios_disk, bus);
  // MountedVolume gives no access to the level between route and volume, so the stack is built by
  // hand here to put the counter there.
  CountingDevice counting(route);
  std::unique_ptr<FatVolume> volume = FatVolume::Mount(counting, disk.volume);
  ASSERT_NE(volume, nullptr);
  bool found = false;
  FatEntry big;
  ASSERT_EQ(volume->Find(FatDirectory{0}, FcbForm("BIG"), big, found), DriveResult::kOk);
  ASSERT_TRUE(found);
  // Taken after the mount and the search for BIG, so that their reads are not counted.
  const long before = counting.reads;
  for (int i = 0; i < kFiles; ++i) {
    FatEntry entry;
    ASSERT_EQ(volume->Find(FatDirectory{big.cluster}, FcbForm(name_of(i)), entry, found),
              DriveResult::kOk);
    ASSERT_TRUE(found) << name_of(i);
  }
  // Reading afresh up to the entry wanted would take 20.5 sectors on average, or about 13000 for
  // the 640 files, so the limit of 100 tells the two ways apart with room to spare.
  EXPECT_LT(counting.reads - before, 100);  // the 40 sectors and a FAT sector or two, not 40 a file
}

// The reads of a volume in the data area, as (first sector, count).
class DataReads final : public SectorDevice {
 public:
  DataReads(SectorDevice& device, std::uint32_t data_start)
      : device_(device), data_start_(data_start) {}
  DriveResult ReadSectors(std::uint32_t sector, std::uint16_t count, std::uint8_t* data) override {
    // Reads that start below data_start_ are those of the boot sector, the FATs and the root
    // directory. They are passed on but not recorded, so the test does not depend on how often the
    // FAT is read.
    if (sector >= data_start_) runs.emplace_back(sector, count);
    return device_.ReadSectors(sector, count, data);
  }
  DriveResult WriteSectors(std::uint32_t sector, std::uint16_t count,
                           const std::uint8_t* data) override {
    return device_.WriteSectors(sector, count, data);
  }
  std::vector<std::pair<std::uint32_t, std::uint16_t>> runs;

 private:
  SectorDevice& device_;
  std::uint32_t data_start_;
};

// A file is read only where it is read, the clusters that follow each other
// on the disk in one read.
TEST(FatVolume, AFileIsReadWhereItIsReadAndItsAdjoiningClustersAtOnce) {
  REQUIRE_IMAGE_TOOLS();
  // RUNS.COM: clusters 40-43 (sectors 71-74), then 50-51 (81-82).
  test::CraftedFloppy floppy(test::ScratchDirectory() + "/a.img");
  const std::string contents = Pattern(3000, 5);
  floppy.AddEntry(0, "RUNS    COM", 0x20, 40, 3000);
  // With data from sector 33 and one sector per cluster, cluster c is at sector 33 + c - 2: 40 is
  // at 71, 43 at 74 and 50 at 81. The jump from 43 to 50 is the gap that splits a read in two.
  for (std::uint16_t cluster : {40, 41, 42}) floppy.SetFat(cluster, cluster + 1);
  floppy.SetFat(43, 50);
  floppy.SetFat(50, 51);
  floppy.SetFat(51, 0xFFF);
  const test::TestImage& image = floppy.Store();
  std::vector<std::uint8_t> bytes = image.Bytes();
  const std::uint16_t clusters[] = {40, 41, 42, 43, 50, 51};
  for (std::size_t i = 0; i < 6; ++i) {
    // The first five clusters take 512 bytes each, and the sixth the remaining 3000 - 2560 = 440.
    const std::size_t part = std::min<std::size_t>(512, contents.size() - i * 512);
    std::memcpy(bytes.data() + test::CraftedFloppy::ClusterAt(clusters[i]),
                contents.data() + i * 512, part);
  }
  // The contents have to be in the file before RecognizeImage opens it below.
  test::WriteHostFile(image.path, bytes);

  DiskImage disk;
  std::string error;
  ASSERT_TRUE(RecognizeImage(image.path, true, disk, error)) << error;
  BiosDisk bios_disk(0x00, disk);
  BiosDiskBus bus;
  bus.Attach(&bios_disk);
  BiosSectorRoute route(bios_disk, bus);
  DataReads reads(route, 33);
  std::unique_ptr<FatVolume> volume = FatVolume::Mount(reads, disk.volume);
  ASSERT_NE(volume, nullptr);
  bool found = false;
  FatEntry runs;
  ASSERT_EQ(volume->Find(FatDirectory{0}, FcbForm("RUNS.COM"), runs, found), DriveResult::kOk);
  ASSERT_TRUE(found);
  using Runs = std::vector<std::pair<std::uint32_t, std::uint16_t>>;
  struct Case {
    std::uint32_t offset, count;
    Runs expected;
  };
  // The offset divided by 512 picks the cluster. For 2040 + 20, bytes 2040 to 2047 are in the
  // fourth cluster, 43, and the rest in the fifth, 50, so sectors 74 and 81 need a read each.
  // Sector 71 is expected in three cases, so file data must come from the device each time and not
  // from an earlier read.
  const Case cases[] = {
      {0, 10, {{71, 1}}},                  // the head
      {510, 4, {{71, 2}}},                 // across two adjoining clusters
      {2040, 20, {{74, 1}, {81, 1}}},      // across the gap
      {2900, 100, {{82, 1}}},              // the tail
      {0, 3000, {{71, 4}, {81, 2}}},       // the whole file in two runs
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.count));
    // Drops what Find and the case before have recorded.
    reads.runs.clear();
    std::string got(c.count, '\0');
    ASSERT_EQ(volume->ReadFile(runs, c.offset, c.count, reinterpret_cast<std::uint8_t*>(got.data())),
              DriveResult::kOk);
    EXPECT_EQ(got, contents.substr(c.offset, c.count));
    EXPECT_EQ(reads.runs, c.expected);
  }
}

TEST(FatVolume, WritesKeepToTheClustersAFileHolds) {
  REQUIRE_IMAGE_TOOLS();
  // LINK.COM runs into ONE.COM's chain; rewriting and deleting it must
  // leave ONE.COM whole.
  test::CraftedFloppy floppy(test::ScratchDirectory() + "/a.img");
  // LINK.COM's chain is 20, 7, 8, and the last two clusters belong to ONE.COM.
  floppy.AddEntry(0, "LINK    COM", 0x20, 20, 5000);
  floppy.SetFat(20, 7);
  const test::TestImage& image = floppy.Store();
  MountedVolume volume(image);
  FatEntry link = volume.Lookup(FatDirectory{0}, "LINK.COM");
  // 2000 bytes need four clusters. Cluster 20 may be used, but writing on into 7 and 8 would
  // overwrite ONE.COM, so the rest must come from free clusters.
  ASSERT_EQ(volume->CommitFile(link, Text(Pattern(2000, 9))), DriveResult::kOk);
  volume.Commit();
  EXPECT_EQ(image.FileContents("ONE.COM"), Pattern(1100, 2));
  EXPECT_EQ(image.FileContents("LINK.COM"), Pattern(2000, 9));
  ASSERT_EQ(volume->Delete(volume.Lookup(FatDirectory{0}, "LINK.COM")), DriveResult::kOk);
  volume.Commit();
  EXPECT_EQ(image.FileContents("ONE.COM"), Pattern(1100, 2));
  std::string report;
  // With LINK.COM gone nothing is shared any more, so fsck must find neither a cross-link nor a
  // cluster left marked as used.
  EXPECT_TRUE(image.FsckClean(&report)) << report;
}

TEST(FatVolume, AFileIsWrittenInTheClustersItHas) {
  REQUIRE_IMAGE_TOOLS();
  std::string dir = test::ScratchDirectory();
  for (bool hard_disk : {false, true}) {
    SCOPED_TRACE(hard_disk ? "FAT16 hard disk" : "FAT12 floppy");
    test::TestImage image = hard_disk ? test::MakeHardDisk(dir + "/c.img", 8)
                                      : test::MakeFloppy(dir + "/a.img", 1440, "INPLACE");
    // This temporary mount ends with the statement, so the tools can add files to the image
    // afterwards without a volume open on it.
    const std::uint32_t cluster_bytes = MountedVolume(image)->cluster_bytes();
    const std::string first = Pattern(3 * cluster_bytes, 3);
    image.AddFile("FILE.DAT", first);
    // Added right after FILE.DAT so that its cluster is in the way when FILE.DAT grows.
    image.AddFile("NEXT.DAT", Pattern(100, 4));
    // Taken after the files are added and before the mount, so the differences found below are
    // those of the one CommitFile.
    const std::vector<std::uint8_t> before = image.Bytes();
    MountedVolume volume(image);
    FatEntry file = volume.Lookup(FatDirectory{0}, "FILE.DAT");
    const std::uint16_t start = file.cluster;

    // One byte changed in the second cluster: that sector, the entry's
    // sector (size, time) and nothing else is written.
    std::string changed = first;
    changed[cluster_bytes + 7] = '!';
    ASSERT_EQ(volume->CommitFile(file, Text(changed)), DriveResult::kOk);
    volume.Commit();
    std::vector<std::uint8_t> after = image.Bytes();
    std::vector<std::size_t> sectors;
    for (std::size_t at = 0; at < after.size(); at += 512) {
      if (!std::equal(after.begin() + static_cast<long>(at), after.begin() + static_cast<long>(at + 512),
                      before.begin() + static_cast<long>(at))) {
        sectors.push_back(at / 512);
      }
    }
    // At most two, not exactly two: an entry's time counts in steps of two seconds, so the
    // directory sector may come out as it was. A rewritten FAT sector would exceed the limit.
    EXPECT_LE(sectors.size(), 2u) << "the data sector and the directory sector at most";
    EXPECT_EQ(file.cluster, start);
    EXPECT_EQ(image.FileContents("FILE.DAT"), changed);

    // Grown past NEXT.DAT: the chain keeps its clusters and goes on; cut
    // back: the added clusters are free again.
    const std::string longer = changed + Pattern(2 * cluster_bytes, 5);
    ASSERT_EQ(volume->CommitFile(file, Text(longer)), DriveResult::kOk);
    EXPECT_EQ(file.cluster, start);
    std::uint32_t free_grown = 0;
    ASSERT_EQ(volume->CountFreeClusters(free_grown), DriveResult::kOk);
    ASSERT_EQ(volume->CommitFile(file, Text(changed.substr(0, 10))), DriveResult::kOk);
    EXPECT_EQ(file.cluster, start);
    std::uint32_t free_cut = 0;
    ASSERT_EQ(volume->CountFreeClusters(free_cut), DriveResult::kOk);
    // The grown file has 3 + 2 = 5 clusters and 10 bytes need one, so four become free.
    EXPECT_EQ(free_cut, free_grown + 4);
    volume.Commit();
    EXPECT_EQ(image.FileContents("FILE.DAT"), changed.substr(0, 10));
    EXPECT_EQ(image.FileContents("NEXT.DAT"), Pattern(100, 4));
    std::string report;
    EXPECT_TRUE(image.FsckClean(&report)) << report;

    // Emptied, the file has no start cluster; written again, it gets one.
    ASSERT_EQ(volume->CommitFile(file, {}), DriveResult::kOk);
    // On a FAT volume an empty file has start cluster 0 and no chain, so the entry must drop its
    // old cluster and not just set the size to 0.
    EXPECT_EQ(file.cluster, 0);
    ASSERT_EQ(volume->CommitFile(file, Text("again")), DriveResult::kOk);
    EXPECT_NE(file.cluster, 0);
    volume.Commit();
    EXPECT_EQ(image.FileContents("FILE.DAT"), "again");
    EXPECT_TRUE(image.FsckClean(&report)) << report;
  }
}

// What fsck.fat -n finds, without its version line and closing counts.
std::vector<std::string> FsckFindings(const test::TestImage& image) {
  std::string report;
  // The result is ignored because the images passed here are damaged on purpose; what counts is
  // the text of the report.
  image.FsckClean(&report);
  std::vector<std::string> findings;
  std::size_t at = 0;
  while (at < report.size()) {
    std::size_t end = report.find('\n', at);
    // A last line without a line break still counts: end becomes the report's size, and at then
    // passes it and ends the loop.
    if (end == std::string::npos) end = report.size();
    std::string line = report.substr(at, end - at);
    at = end + 1;
    // The closing line counts files and clusters, which change when LINK.COM is deleted, so
    // keeping it would look like a new finding.
    if (line.empty() || line.rfind("fsck.fat", 0) == 0 || line.find(" files, ") != std::string::npos) {
      continue;
    }
    findings.push_back(line);
  }
  return findings;
}

TEST(FatVolume, ACrossLinkedFileNeverHarmsTheFilesItSharesClustersWith) {
  REQUIRE_IMAGE_TOOLS();
  // LINK.COM's chain starts at cluster 20 and runs on into a chain of an
  // entry the mount check meets after it: SUB\IN.COM's last cluster (5), or
  // the directory SUB\DEEP (cluster 3).
  struct Case {
    const char* what;
    // The cluster that 20 links to, so the chain is 20, 5 or 20, 3.
    std::uint16_t joins;
    std::uint32_t size;
    std::size_t written;  // LINK.COM's new size
  };
  // With size 512 the file needs cluster 20 alone, yet the FAT still links on, and a cut must not
  // free what follows. 700 and 1024 bytes need a second cluster, which may not be the shared one,
  // and 4000 bytes need eight. Joined to 3, a write through the old chain would land on DEEP's
  // entries.
  const Case cases[] = {
      {"cut, the link past its size", 5, 512, 100},
      {"cut into the shared part", 5, 1024, 700},
      {"rewritten over the shared part", 5, 1024, 1024},
      {"grown past the shared end", 5, 1024, 4000},
      {"cut, the link into a directory", 3, 512, 300},
      {"rewritten over a directory", 3, 1024, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::CraftedFloppy floppy(test::ScratchDirectory() + "/a.img");
    floppy.AddEntry(0, "LINK    COM", 0x20, 20, c.size);
    floppy.SetFat(20, c.joins);
    const test::TestImage& image = floppy.Store();
    // The crafted image is already faulty, so a clean report cannot be asked for. The findings
    // from before serve as the measure.
    const std::vector<std::string> findings_before = FsckFindings(image);
    const std::vector<std::string> sub_before = image.Names("SUB");
    const std::vector<std::string> deep_before = image.Names("SUB/DEEP");
    {
      MountedVolume volume(image);
      FatEntry link = volume.Lookup(FatDirectory{0}, "LINK.COM");
      ASSERT_EQ(volume->CommitFile(link, Text(Pattern(c.written, 9))), DriveResult::kOk);
      volume.Commit();
      EXPECT_EQ(image.FileContents("LINK.COM"), Pattern(c.written, 9));
      ASSERT_EQ(volume->Delete(volume.Lookup(FatDirectory{0}, "LINK.COM")), DriveResult::kOk);
      volume.Commit();
    }
    EXPECT_EQ(image.FileContents("ONE.COM"), test::CraftedFloppy::Contents(1100, 2));
    EXPECT_EQ(image.FileContents("SUB/IN.COM"), test::CraftedFloppy::Contents(700, 1));
    EXPECT_EQ(image.Names("SUB"), sub_before);
    EXPECT_EQ(image.Names("SUB/DEEP"), deep_before);
    // Checked in one direction: old findings may disappear with LINK.COM, but a finding that was
    // not there before means the rewrite or the deletion did damage.
    for (const std::string& finding : FsckFindings(image)) {
      EXPECT_NE(std::find(findings_before.begin(), findings_before.end(), finding),
                findings_before.end())
          << "new: " << finding;
    }
  }
}

TEST(FatVolume, FullRootDirectoryRefusesNewFiles) {
  REQUIRE_IMAGE_TOOLS();
  std::string dir = test::ScratchDirectory();
  test::TestImage image = test::MakeFloppy(dir + "/a.img", 160, "FULL");  // 64 root entries
  MountedVolume volume(image);
  FatEntry entry;
  for (int i = 0; i < 63; ++i) {  // the label takes one
    // Files that are created but never given contents take no clusters, so the refusal below is
    // due to the directory being full and not the disk.
    ASSERT_EQ(volume->Create(FatDirectory{0}, FcbForm("N" + std::to_string(i)), 0, entry),
              DriveResult::kOk)
        << i;
  }
  // The root directory of a FAT12 or FAT16 volume has a fixed size and cannot be extended by a
  // cluster as a subdirectory can, so the 65th entry has no place.
  EXPECT_EQ(volume->Create(FatDirectory{0}, FcbForm("ONEMORE"), 0, entry),
            DriveResult::kAccessDenied);
  EXPECT_TRUE(image.FsckClean());
}

}  // namespace
}  // namespace zub::host
