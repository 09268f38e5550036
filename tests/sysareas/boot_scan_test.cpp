// The boot-area scan and its cleaning on floppy and hard-disk images: every
// entry found where its rule looks and not on its near misses, the media
// rules, and every cleaning row byte for byte.
#include "sysareas/boot_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "support/boot_sample_builder.h"
#include "support/machine_harness.h"
#include "sysareas/boot_templates.h"

namespace zub::test {
namespace {

constexpr std::uint32_t kPartitionStart = 63;  // of the test hard disk
// A rebuilt master boot record takes the template's code up to here; the
// disk signature in bytes 440 to 445 (sfdisk writes one) stays the disk's.
constexpr std::size_t kTemplateCodeEnd = 440;

Bytes Blanks(int count) { return Bytes(static_cast<std::size_t>(count), ' '); }

// The name column of a result line: nine characters from column 68.
std::string NameColumn(const std::string& line) { return line.substr(67); }
std::string NameAsLogged(int entry) { return (BootEntryName(entry) + "         ").substr(0, 9); }

Bytes Template(const std::uint8_t* bytes) { return Bytes(bytes, bytes + kSector); }

// A BIOS from before the disk extensions: 41h and 48h answer invalid
// function; every other call goes on to the machine's.
class BiosWithoutExtensions final : public DiskServiceHandler {
 public:
  void Handle(DiskRegisters& registers) override {
    const int function = registers.ax >> 8;
    if (function != 0x41 && function != 0x48) return previous->Handle(registers);
    registers.ax = 0x0100;
    registers.carry = true;
  }
  DiskServiceHandler* previous = nullptr;
};

// A second partition entry of mbr (a Linux partition) from the disk's last
// sector, ending past_the_end sectors beyond it. Its addresses are those
// of 255 heads of 63 sectors, as sfdisk wrote the first entry's; the test
// disk is smaller than cylinder 0.
void PutLastSectorEntry(Bytes& mbr, std::uint32_t disk_sectors, std::uint32_t past_the_end) {
  const std::size_t at = 446 + 16;
  auto address = [&mbr](std::size_t to, std::uint32_t sector) {
    mbr[to] = static_cast<std::uint8_t>(sector / 63);
    mbr[to + 1] = static_cast<std::uint8_t>(sector % 63 + 1);
    mbr[to + 2] = 0;
  };
  const std::uint32_t start = disk_sectors - 1;
  const std::uint32_t length = 1 + past_the_end;
  mbr[at] = 0;
  address(at + 1, start);
  mbr[at + 4] = 0x83;
  address(at + 5, start + length - 1);
  PutWord(mbr, at + 8, static_cast<std::uint16_t>(start));
  PutWord(mbr, at + 10, static_cast<std::uint16_t>(start >> 16));
  PutWord(mbr, at + 12, static_cast<std::uint16_t>(length));
  PutWord(mbr, at + 14, static_cast<std::uint16_t>(length >> 16));
}

// A floppy A: and a hard disk C: (the BIOS's 80h), fresh for each case.
class BootScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_IMAGE_TOOLS();
    dir_ = ScratchDirectory();
  }

  // Fresh disks for the next case.
  void NewDisks() {
    disks_.MakeIn(dir_ + "/" + std::to_string(++cases_));
    mbr_ = ImageSector(disks_.hard_disk, 0);
    partition_boot_ = ImageSector(disks_.hard_disk, kPartitionStart);
    floppy_boot_ = ImageSector(disks_.floppy, 0);
  }

  // ScanBootSector for drive (0 = A:, 2 = C:) in mode; the exit code.
  // With bios_extensions_ false the BIOS has no 41h and 48h.
  int Scan(std::uint8_t drive, char mode, Keys keys = Blanks(8), bool hard_disk_present = true,
           bool floppy_read_only = false) {
    MachineSetup setup;
    setup.drives = {host::DriveMount{'A', disks_.floppy, floppy_read_only},
                    host::DriveMount{'C', disks_.hard_disk}};
    harness_ = std::make_unique<MachineHarness>(std::move(keys), setup);
    journal_.outcomes.clear();
    harness_->machine().SetJournal(&journal_);
    return harness_->Run([&](ProgramState& s) {
      s.scan_mode = mode;
      s.hard_disk_present = hard_disk_present;
      s.selected_drive = drive;
      if (!bios_extensions_) {
        plain_bios_.previous = s.p.dos.GetDiskServiceVector();
        s.p.dos.SetDiskServiceVector(&plain_bios_);
      }
      ScanBootSector(s, drive);
    });
  }

  // The hard disk's sectors, as its image holds them.
  std::uint32_t HardDiskSectors() const {
    return static_cast<std::uint32_t>(std::filesystem::file_size(disks_.hard_disk) / kSector);
  }

  std::vector<std::string> FoundNames() {
    std::vector<std::string> names;
    for (const std::string& line : harness_->ResultLines()) names.push_back(NameColumn(line));
    return names;
  }

  Bytes HardDiskSector(std::uint8_t s) { return ImageSector(disks_.hard_disk, TrackSector(s)); }
  void PutHardDiskSector(std::uint8_t s, const Bytes& sector) {
    PutImageSector(disks_.hard_disk, TrackSector(s), sector);
  }

  MachineHarness& h() { return *harness_; }

  std::string dir_;
  int cases_ = 0;
  BootDisks disks_;
  Bytes mbr_;
  Bytes partition_boot_;
  Bytes floppy_boot_;
  std::unique_ptr<MachineHarness> harness_;
  RecordingJournal journal_;
  bool bios_extensions_ = true;
  BiosWithoutExtensions plain_bios_;
};

// The entries a sector infected for entry h is found by. 9 and 10, 18 and
// 19 are twins of the same pattern and rule: in a master boot record both
// find it, on a floppy the one that reads the floppy (10 and 18 read only
// the master boot record). 5 and 13 are never found on a floppy.
std::set<std::string> ExpectedFinds(int h, bool hard_disk) {
  std::set<std::string> names;
  auto add = [&names](int entry) { names.insert(NameAsLogged(entry)); };
  if (hard_disk) {
    add(h);
    if (h == 9 || h == 10) add(19 - h);
    if (h == 18 || h == 19) add(37 - h);
  } else if (h == 10 || h == 18) {
    add(h == 10 ? 9 : 19);
  } else if (h != 5 && h != 13) {
    add(h);
  }
  return names;
}

TEST_F(BootScanTest, EveryEntryIsFoundWhereItsRuleLooksAndNotOnNearMisses) {
  enum class Variant { kInfected, kLastByteDiffers, kOneByteOn };
  for (int h = 1; h <= kBootEntries; ++h) {
    for (bool hard_disk : {false, true}) {
      for (Variant variant : {Variant::kInfected, Variant::kLastByteDiffers, Variant::kOneByteOn}) {
        SCOPED_TRACE("entry " + std::to_string(h) + (hard_disk ? " hard disk" : " floppy") +
                     " variant " + std::to_string(static_cast<int>(variant)));
        NewDisks();
        // Entry 2 looks at the drive's own DOS boot sector, also on a hard disk.
        const bool in_mbr = hard_disk && h != 2;
        Bytes sector = hard_disk ? (in_mbr ? mbr_ : partition_boot_) : floppy_boot_;
        PlaceBootPattern(sector, h, in_mbr);
        const std::size_t at = BootPatternOffset(h, in_mbr);
        if (variant == Variant::kLastByteDiffers) sector[at + 4] ^= 0xFF;
        if (variant == Variant::kOneByteOn) {
          for (int k = 4; k >= 0; --k) sector[at + k + 1] = sector[at + k];
          sector[at] ^= 0xFF;
        }
        if (hard_disk) {
          PutImageSector(disks_.hard_disk, in_mbr ? 0 : kPartitionStart, sector);
        } else {
          PutImageSector(disks_.floppy, 0, sector);
        }
        ASSERT_EQ(Scan(hard_disk ? 2 : 0, 'N'), 0);
        const std::vector<std::string> found = FoundNames();
        const std::set<std::string> names(found.begin(), found.end());
        EXPECT_EQ(found.size(), names.size());
        EXPECT_EQ(names, variant == Variant::kInfected ? ExpectedFinds(h, hard_disk)
                                                       : std::set<std::string>{});
      }
    }
  }
}

TEST_F(BootScanTest, EntriesTenAndEighteenNeedTheHardDiskProbe) {
  for (int h : {10, 18}) {
    SCOPED_TRACE(h);
    NewDisks();
    Bytes sector = mbr_;
    PlaceBootPattern(sector, h, true);
    PutImageSector(disks_.hard_disk, 0, sector);
    ASSERT_EQ(Scan(2, 'N', Blanks(8), false), 0);
    // Only the twin that reads the record through the drive's media byte.
    const int twin = h == 10 ? 9 : 19;
    EXPECT_EQ(FoundNames(), std::vector<std::string>{NameAsLogged(twin)});
  }
}

// The partition lines of sfdisk -d (the label id lies in the boot code).
std::string PartitionLines(const std::string& image) {
  int status = 0;
  const std::string out = RunCommand("sfdisk -d " + Quoted(image) + " 2>/dev/null", status);
  std::string lines;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(start, end - start);
    const std::size_t fields = line.find(" : start=");
    if (fields != std::string::npos) lines += line.substr(fields) + "\n";
    start = end + 1;
  }
  return lines;
}

// A master boot record as a virus saved it: recognisable boot code of its
// own, and (unless the table is saved too) no partition table.
Bytes SavedRecord(const Bytes& mbr, bool with_table) {
  Bytes saved = with_table ? mbr : Bytes(kSector, 0);
  std::fill(saved.begin(), saved.begin() + 446, 0x90);
  saved[510] = 0x55;
  saved[511] = 0xAA;
  return saved;
}

Bytes WithTableOf(Bytes code, const Bytes& table_from) {
  std::copy(table_from.begin() + 446, table_from.end(), code.begin() + 446);
  return code;
}

std::uint8_t RotateLeft(std::uint8_t key) {
  return static_cast<std::uint8_t>((key << 1) | (key >> 7));
}

// One hard-disk cleaning row: the infected record, what the virus saved
// where, the record cleaning must leave, and the drive scanned.
struct HardDiskRow {
  int entry = 0;
  Bytes infected;
  std::vector<std::pair<std::uint8_t, Bytes>> saved;  // by BIOS sector
  Bytes expected;
  std::uint8_t drive = 2;
  bool table_unchanged = true;  // sfdisk shows the original partitions
  bool hard_disk_present = true;
};

HardDiskRow RestoreRow(const Bytes& mbr, int entry, std::uint8_t sector, std::size_t byte = 0,
                       std::uint8_t value = 0) {
  HardDiskRow row{entry, mbr, {}, {}};
  PlaceBootPattern(row.infected, entry, true);
  if (byte != 0) row.infected[byte] = value;
  row.saved = {{sector, SavedRecord(mbr, false)}};
  row.expected = WithTableOf(SavedRecord(mbr, false), mbr);
  return row;
}

std::vector<HardDiskRow> HardDiskRows(const Bytes& mbr) {
  std::vector<HardDiskRow> rows = {
      RestoreRow(mbr, 1, 13),         RestoreRow(mbr, 3, 7),
      RestoreRow(mbr, 4, 7),          RestoreRow(mbr, 5, 9, 28, 10),
      RestoreRow(mbr, 6, 7, 65, 3),   RestoreRow(mbr, 7, 9, 416, 9),
      RestoreRow(mbr, 11, 6, 324, 6), RestoreRow(mbr, 15, 8, 330, 8),
      RestoreRow(mbr, 20, 10, 76, 2), RestoreRow(mbr, 21, 11, 75, 11),
  };
  // Sector numbers wrap at 256: byte 28 = 0 names sector 255, beyond the
  // track, which cannot be read (see the failure cases); 1 names 0, too.
  {
    HardDiskRow row = RestoreRow(mbr, 12, 2);
    for (std::uint8_t& b : row.saved[0].second) b = static_cast<std::uint8_t>(~b);
    rows.push_back(row);
  }
  for (int entry : {13, 14, 17}) {
    HardDiskRow row{entry, mbr, {}, {}};
    PlaceBootPattern(row.infected, entry, true);
    const std::uint8_t* code = MbrTemplate();
    row.expected = row.infected;
    std::copy(code, code + kTemplateCodeEnd, row.expected.begin());
    rows.push_back(row);
  }
  {  // natas: its first 41 bytes saved enciphered in the sector byte 27 names
    HardDiskRow row{8, mbr, {}, {}};
    PlaceBootPattern(row.infected, 8, true);
    row.infected[27] = 5;
    Bytes saved(kSector, 0x11);
    std::uint8_t key = 0x96;
    saved[70] = key;
    for (int k = 0; k <= 40; ++k) {
      saved[71 + k] = static_cast<std::uint8_t>(0x90 ^ key);
      key = RotateLeft(key);
    }
    row.saved = {{5, saved}};
    row.expected = row.infected;
    std::fill(row.expected.begin(), row.expected.begin() + 41, 0x90);
    rows.push_back(row);
  }
  {  // welcomeb: the first 77 bytes saved, the rest is the current record's
    HardDiskRow row{16, mbr, {}, {}};
    PlaceBootPattern(row.infected, 16, true);
    row.infected[39] = 4;
    row.saved = {{4, SavedRecord(mbr, false)}};
    row.expected = row.infected;
    std::fill(row.expected.begin(), row.expected.begin() + 77, 0x90);
    rows.push_back(row);
  }
  // monkey enciphers the whole record, table included, under the key it
  // keeps in byte 447; found as entry 9 on the hard disk, as entry 10 from
  // a floppy drive. Both restore it whole.
  for (int entry : {9, 10}) {
    HardDiskRow row{entry, mbr, {}, {}};
    const std::uint8_t key = 0x2E;
    PlaceBootPattern(row.infected, entry, true);
    row.infected[114] = 3;
    for (int i = 446; i < 510; ++i) row.infected[i] ^= key;
    row.infected[447] = key;
    Bytes saved = SavedRecord(mbr, true);
    row.expected = saved;
    for (std::uint8_t& b : saved) b ^= key;
    row.saved = {{3, saved}};
    row.drive = entry == 10 ? 0 : 2;
    rows.push_back(row);
  }
  {  // exebug: the saved record written whole, its own partition table too
    HardDiskRow row{19, mbr, {}, {}};
    PlaceBootPattern(row.infected, 19, true);
    row.infected[417] = 12;
    Bytes saved = SavedRecord(mbr, true);
    saved[509] = 0x01;  // the fourth entry's last byte: unlike the disk's
    row.saved = {{12, saved}};
    row.expected = saved;
    row.table_unchanged = false;
    // With the probe's answer entry 18, of the same pattern, comes first.
    row.hard_disk_present = false;
    rows.push_back(row);
  }
  return rows;
}

TEST_F(BootScanTest, HardDiskCleaningRowsRestoreTheRecordByteForByte) {
  NewDisks();
  const std::string original_partitions = PartitionLines(disks_.hard_disk);
  ASSERT_FALSE(original_partitions.empty());
  ASSERT_NE(Bytes(mbr_.begin() + kTemplateCodeEnd, mbr_.begin() + 444), Bytes(4, 0));
  for (const HardDiskRow& row : HardDiskRows(mbr_)) {
    SCOPED_TRACE("entry " + std::to_string(row.entry));
    NewDisks();
    PutImageSector(disks_.hard_disk, 0, row.infected);
    for (const auto& [sector, bytes] : row.saved) PutHardDiskSector(sector, bytes);
    ASSERT_EQ(Scan(row.drive, 'Y', Blanks(8), row.hard_disk_present), 0);
    EXPECT_EQ(HardDiskSector(1), row.expected);
    EXPECT_EQ(FoundNames(), std::vector<std::string>{NameAsLogged(row.entry)});
    EXPECT_EQ(h().state().counters.removed, 1);
    const TestImage partition{disks_.hard_disk, kPartitionStart * kSector};
    std::string report;
    EXPECT_TRUE(partition.FsckClean(&report)) << report;
    if (row.table_unchanged) {
      EXPECT_EQ(PartitionLines(disks_.hard_disk), original_partitions);
    }
  }
}

TEST_F(BootScanTest, BfdOnAHardDiskCopiesTheSavedBootSectorBack) {
  NewDisks();
  Bytes infected = partition_boot_;
  PlaceBootPattern(infected, 2, false);
  PutImageSector(disks_.hard_disk, kPartitionStart, infected);
  PutHardDiskSector(12, partition_boot_);
  ASSERT_EQ(Scan(2, 'Y'), 0);
  EXPECT_EQ(ImageSector(disks_.hard_disk, kPartitionStart), partition_boot_);
  EXPECT_EQ(HardDiskSector(1), mbr_);
  EXPECT_EQ(h().state().counters.removed, 1);
  EXPECT_TRUE((TestImage{disks_.hard_disk, kPartitionStart * kSector}.FsckClean()));
}

// On a floppy every find is cleaned by rebuilding the boot sector from the
// template, keeping the disk's own parameters in bytes 11 to 29.
TEST_F(BootScanTest, FloppyFindsRebuildTheBootSectorFromTheTemplate) {
  const Bytes boot_template = Template(BootSectorTemplate());
  for (int entry = 1; entry <= kBootEntries; ++entry) {
    if (ExpectedFinds(entry, false) != std::set<std::string>{NameAsLogged(entry)}) continue;
    SCOPED_TRACE("entry " + std::to_string(entry));
    NewDisks();
    Bytes infected = floppy_boot_;
    PlaceBootPattern(infected, entry, false);
    PutImageSector(disks_.floppy, 0, infected);
    ASSERT_EQ(Scan(0, 'Y'), 0);
    Bytes expected = boot_template;
    std::copy(infected.begin() + 11, infected.begin() + 30, expected.begin() + 11);
    EXPECT_EQ(ImageSector(disks_.floppy, 0), expected);
    EXPECT_EQ(FoundNames(), std::vector<std::string>{NameAsLogged(entry)});
    EXPECT_EQ(h().state().counters.removed, 1);
    EXPECT_EQ(HardDiskSector(1), mbr_);
    std::string report;
    EXPECT_TRUE((TestImage{disks_.floppy, 0}.FsckClean(&report))) << report;
  }
}

// A 40 MB hard disk with one FAT16 partition from sector 63 whose volume
// counts its sectors in 32 bits (bytes 32 to 35) and whose media byte is
// F0h, not F8h, as some formatters write it.
TestImage MakeDiskWithMediaF0(const std::string& path) {
  int status = 0;
  RunCommand("truncate -s 40M " + Quoted(path) +
                 " && printf 'label: dos\\nstart=63, size=81857, type=6\\n' | sfdisk " +
                 Quoted(path) + " >/dev/null 2>&1" +
                 " && mkfs.fat -F 16 -s 4 -M 0xF0 -h 63 --offset 63 " + Quoted(path) +
                 " 40928 >/dev/null 2>&1",
             status);
  EXPECT_EQ(status, 0);
  return TestImage{path, kPartitionStart * kSector};
}

// A boot-area cleaning of a hard-disk volume leaves it mounting: the
// rebuild keeps the volume's parameter block, serial number and label
// (bytes 11 to 61), and a sector the virus is said to have saved is copied
// back only when it is the volume's boot sector.
TEST_F(BootScanTest, AHardDiskVolumeMountsAfterItsBootSectorIsCleaned) {
  struct Case {
    const char* what;
    int entry;
    bool media_f0;
    Bytes sector_12;  // bfd's saved boot sector
  };
  Bytes boot_loader(kSector, 0xEB);
  boot_loader[510] = 0x55;
  boot_loader[511] = 0xAA;
  const Case cases[] = {
      {"the floppy procedure on a partition of media F0h", 4, true, {}},
      {"bfd with an empty sector 12", 2, false, Bytes(kSector, 0)},
      {"bfd with a boot loader's sector 12", 2, false, boot_loader},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewDisks();
    const TestImage volume =
        c.media_f0 ? MakeDiskWithMediaF0(dir_ + "/media-f0.img")
                   : TestImage{disks_.hard_disk, kPartitionStart * kSector};
    disks_.hard_disk = volume.path;
    ASSERT_TRUE(volume.FsckClean());
    Bytes infected = ImageSector(volume.path, kPartitionStart);
    PlaceBootPattern(infected, c.entry, false);
    PutImageSector(volume.path, kPartitionStart, infected);
    if (!c.sector_12.empty()) PutHardDiskSector(12, c.sector_12);
    const Bytes mbr = HardDiskSector(1);
    ASSERT_EQ(Scan(2, 'Y'), 0);
    Bytes expected = Template(BootSectorTemplate());
    std::copy(infected.begin() + 11, infected.begin() + 62, expected.begin() + 11);
    EXPECT_EQ(ImageSector(volume.path, kPartitionStart), expected);
    EXPECT_EQ(HardDiskSector(1), mbr);
    EXPECT_EQ(journal_.outcomes, std::vector<CleanOutcome>{CleanOutcome::kRemoved});
    std::string report;
    EXPECT_TRUE(volume.FsckClean(&report)) << report;
  }
}

// A diskette whose parameters a virus overwrote gets the standard ones of
// its size back, and reads again.
TEST_F(BootScanTest, AFloppyBootSectorReplacedWholeGetsTheParametersOfItsSize) {
  for (int kilobytes : {160, 180, 320, 360, 720, 1200, 1440, 2880}) {
    SCOPED_TRACE(std::to_string(kilobytes) + " KB");
    NewDisks();
    const TestImage floppy = MakeFloppy(dir_ + "/replaced.img", kilobytes, "");
    disks_.floppy = floppy.path;
    const Bytes clean = ImageSector(floppy.path, 0);
    Bytes infected = clean;
    std::fill(infected.begin() + 3, infected.begin() + 62, 0xCC);
    PlaceBootPattern(infected, 4, false);
    PutImageSector(floppy.path, 0, infected);
    ASSERT_EQ(Scan(0, 'Y'), 0);
    const Bytes rebuilt = ImageSector(floppy.path, 0);
    EXPECT_EQ(Bytes(rebuilt.begin() + 11, rebuilt.begin() + 30),
              Bytes(clean.begin() + 11, clean.begin() + 30));
    EXPECT_EQ(journal_.outcomes, std::vector<CleanOutcome>{CleanOutcome::kRemoved});
    std::string report;
    EXPECT_TRUE(floppy.FsckClean(&report)) << report;
  }
}

// When the record a cleaning would write keeps a partition table no disk
// has, the table becomes one active entry for the FAT volume at the
// conventional start; without such a volume nothing is written.
TEST_F(BootScanTest, AnUnusablePartitionTableIsWrittenAnewForTheVolumeFound) {
  enum class Damage {
    kMonkeyScrambled,
    kCleared,
    kUnknownType,
    kPastTheDisksEnd,
    kSavedPastTheDisksEnd
  };
  struct Case {
    const char* what;
    int entry;
    Damage damage;
    bool volume;  // the partition's boot sector left in place
    std::uint8_t drive;
  };
  const Case cases[] = {
      {"monkey from a floppy drive, saved record damaged", 10, Damage::kMonkeyScrambled, true, 0},
      {"monkey on the hard disk, saved record damaged", 9, Damage::kMonkeyScrambled, true, 2},
      {"monkey, saved record damaged, no volume", 10, Damage::kMonkeyScrambled, false, 0},
      {"a table the virus cleared, under the saved boot code", 3, Damage::kCleared, true, 2},
      {"an entry of an unknown type, rebuilt record", 13, Damage::kUnknownType, true, 2},
      {"an entry past the disk's end, rebuilt record", 13, Damage::kPastTheDisksEnd, true, 2},
      {"exebug's saved record with an entry past the disk's end, no volume", 18,
       Damage::kSavedPastTheDisksEnd, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewDisks();
    Bytes infected = mbr_;
    PlaceBootPattern(infected, c.entry, true);
    switch (c.damage) {
      case Damage::kMonkeyScrambled: {
        // The saved record lacks its signature: the record is rebuilt,
        // its scrambled table kept.
        const std::uint8_t key = 0x2E;
        infected[114] = 3;
        for (int i = 446; i < 510; ++i) infected[i] ^= key;
        infected[447] = key;
        PutHardDiskSector(3, Bytes(kSector, key));
        break;
      }
      case Damage::kCleared:
        std::fill(infected.begin() + 446, infected.begin() + 510, 0);
        PutHardDiskSector(7, SavedRecord(mbr_, false));
        break;
      case Damage::kUnknownType:
        infected[446 + 4] = 0x3D;
        break;
      case Damage::kPastTheDisksEnd:
        PutLastSectorEntry(infected, HardDiskSectors(), 1);
        break;
      case Damage::kSavedPastTheDisksEnd: {
        infected[417] = 12;
        Bytes saved = SavedRecord(mbr_, true);
        PutLastSectorEntry(saved, HardDiskSectors(), 1);
        PutHardDiskSector(12, saved);
        break;
      }
    }
    PutImageSector(disks_.hard_disk, 0, infected);
    if (!c.volume) PutImageSector(disks_.hard_disk, kPartitionStart, Bytes(kSector, 0));
    ASSERT_EQ(Scan(c.drive, 'Y'), 0);
    const Bytes mbr = HardDiskSector(1);
    if (!c.volume) {
      EXPECT_EQ(mbr, infected);
      EXPECT_EQ(journal_.outcomes, std::vector<CleanOutcome>{CleanOutcome::kPartitionTableDamaged});
      EXPECT_EQ(h().state().counters.removed, 0);
      continue;
    }
    EXPECT_EQ(journal_.outcomes,
              std::vector<CleanOutcome>{CleanOutcome::kRemovedNewPartitionTable});
    EXPECT_EQ(h().state().counters.removed, 1);
    // The one entry: active, FAT16 below 32 MB, the volume's extent.
    EXPECT_EQ(PartitionLines(disks_.hard_disk),
              " : start=          63, size=        8128, type=4, bootable\n");
    EXPECT_EQ(Bytes(mbr.begin() + 462, mbr.begin() + 510), Bytes(48, 0));
    std::string report;
    EXPECT_TRUE((TestImage{disks_.hard_disk, kPartitionStart * kSector}.FsckClean(&report)))
        << report;
  }
}

// An entry that ends at the disk's last sector fits the disk; one past it
// is let through only when the BIOS cannot tell the disk's size.
TEST_F(BootScanTest, AnEntryIsMeasuredAgainstTheDiskOnlyWhenTheBiosTellsItsSize) {
  struct Case {
    const char* what;
    std::uint32_t past_the_end;  // sectors of the entry beyond the disk
    bool extensions;
  };
  const Case cases[] = {
      {"an entry ending at the disk's last sector", 0, true},
      {"an entry past the end, a BIOS without 48h", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewDisks();
    Bytes infected = mbr_;
    PlaceBootPattern(infected, 13, true);
    PutLastSectorEntry(infected, HardDiskSectors(), c.past_the_end);
    PutImageSector(disks_.hard_disk, 0, infected);
    bios_extensions_ = c.extensions;
    ASSERT_EQ(Scan(2, 'Y'), 0);
    bios_extensions_ = true;
    EXPECT_EQ(journal_.outcomes, std::vector<CleanOutcome>{CleanOutcome::kRemoved});
    Bytes expected = infected;
    std::copy(MbrTemplate(), MbrTemplate() + kTemplateCodeEnd, expected.begin());
    EXPECT_EQ(HardDiskSector(1), expected) << "the table kept as it was";
  }
}

TEST_F(BootScanTest, ExebugWithResetEndsTheProgramOnlyWhenTheSavedRecordIsUsable) {
  for (bool signature : {true, false}) {
    SCOPED_TRACE(signature ? "saved record signed" : "saved record unsigned");
    NewDisks();
    Bytes infected = mbr_;
    PlaceBootPattern(infected, 18, true);
    infected[417] = 12;
    Bytes saved = SavedRecord(mbr_, true);
    if (!signature) saved[511] = 0;
    PutImageSector(disks_.hard_disk, 0, infected);
    PutHardDiskSector(12, saved);
    // The first message waits for a key that is not there.
    EXPECT_EQ(Scan(0, 'Y', {}), kScriptUsedUp);
    EXPECT_NE(h().Row(23).find(signature ? "exebug virus removed from hard disk. reset the computer"
                                         : "Master boot record damaged by exebug virus"),
              std::string::npos)
        << h().Row(23);
    NewDisks();
    PutImageSector(disks_.hard_disk, 0, infected);
    PutHardDiskSector(12, saved);
    EXPECT_EQ(Scan(0, 'Y'), 0);
    EXPECT_EQ(HardDiskSector(1), signature ? saved : infected);
    if (signature) {
      EXPECT_EQ(h().Row(1), "You have to reset the computer now to activate hard disk parameters");
    } else {
      // Nothing written, nothing removed; the scan went on to its end.
      EXPECT_EQ(h().state().counters.removed, 0);
      EXPECT_EQ(FoundNames(), std::vector<std::string>{NameAsLogged(18)});
    }
  }
}

TEST_F(BootScanTest, ASavedRecordWithoutBothSignatureBytesIsRebuiltFromTheTemplate) {
  NewDisks();
  Bytes infected = mbr_;
  PlaceBootPattern(infected, 1, true);
  Bytes saved = SavedRecord(mbr_, false);
  saved[511] = 0x00;  // 55h but not AAh
  PutImageSector(disks_.hard_disk, 0, infected);
  PutHardDiskSector(13, saved);
  EXPECT_EQ(Scan(2, 'Y', {}), kScriptUsedUp);
  EXPECT_NE(h().Row(23).find("Master boot record damaged Tarku builds new one"), std::string::npos);
  PutImageSector(disks_.hard_disk, 0, infected);
  ASSERT_EQ(Scan(2, 'Y'), 0);
  Bytes expected = infected;
  std::copy(MbrTemplate(), MbrTemplate() + kTemplateCodeEnd, expected.begin());
  EXPECT_EQ(HardDiskSector(1), expected);
  EXPECT_EQ(h().state().counters.removed, 1);
}

// A cleaning whose read or write fails writes nothing, counts as not
// removed, says so, and the scan goes on without trying it again.
TEST_F(BootScanTest, FailedTransfersOfACleaningWriteNothing) {
  struct Case {
    const char* what;
    std::uint8_t saved_in;  // byte 416 of entry 7: the sector of the saved record
    bool floppy;
    const char* message;
  };
  for (const Case& c : {Case{"sector 0 does not exist", 0, false, "disk read error"},
                        Case{"sector byte 100 leaves the disk", 100, false, "disk read error"},
                        Case{"write-protected floppy", 0, true, "disk write error"}}) {
    SCOPED_TRACE(c.what);
    NewDisks();
    Bytes infected = c.floppy ? floppy_boot_ : mbr_;
    PlaceBootPattern(infected, 7, !c.floppy);
    if (!c.floppy) infected[416] = c.saved_in;
    PutImageSector(c.floppy ? disks_.floppy : disks_.hard_disk, 0, infected);
    EXPECT_EQ(Scan(c.floppy ? 0 : 2, 'Y', {}, true, c.floppy), kScriptUsedUp);
    EXPECT_NE(h().Row(23).find(c.message), std::string::npos) << h().Row(23);
    ASSERT_EQ(Scan(c.floppy ? 0 : 2, 'Y', Blanks(8), true, c.floppy), 0);
    EXPECT_EQ(ImageSector(c.floppy ? disks_.floppy : disks_.hard_disk, 0), infected);
    EXPECT_EQ(FoundNames(), std::vector<std::string>{NameAsLogged(7)});
    EXPECT_EQ(h().state().counters.removed, 0);
  }
}

// A saved record that still carries the pattern is written, found again on
// the restart, and then only logged: each entry is cleaned once a scan.
TEST_F(BootScanTest, ACleaningThatLeavesThePatternDoesNotRepeat) {
  NewDisks();
  Bytes infected = mbr_;
  PlaceBootPattern(infected, 1, true);
  PutImageSector(disks_.hard_disk, 0, infected);
  PutHardDiskSector(13, infected);
  ASSERT_EQ(Scan(2, 'Y'), 0);
  EXPECT_EQ(FoundNames(), (std::vector<std::string>{NameAsLogged(1), NameAsLogged(1)}));
  EXPECT_EQ(h().state().counters.removed, 1);
}

// What the report hears after each boot-area find: nothing in SCAN, else
// what became of the find.
TEST_F(BootScanTest, EveryCleaningModeFindGetsItsOutcomeReported) {
  using O = CleanOutcome;
  enum class Saved { kNone, kUsable, kUnsigned, kStillInfected };
  using enum Saved;
  struct Case {
    const char* what;
    int entry;
    bool hard_disk;  // the pattern in the master boot record, else on the floppy
    int saved_byte;  // the infected byte naming the saved record's sector (0: none)
    std::uint8_t saved_in;
    Saved saved;
    char mode;
    Keys keys;
    bool floppy_read_only;
    std::vector<O> outcomes;
  };
  const std::vector<Case> cases = {
      {"floppy rebuilt", 4, false, 0, 0, kNone, 'Y', Blanks(8), false, {O::kRemoved}},
      {"scan only", 4, false, 0, 0, kNone, 'N', Blanks(8), false, {}},
      {"answered Y", 4, false, 0, 0, kNone, 'X', {'y'}, false, {O::kRemoved}},
      {"answered N", 4, false, 0, 0, kNone, 'X', {'n'}, false, {O::kAnsweredNo}},
      {"saved record's sector unreadable", 7, true, 416, 100, kNone, 'Y', Blanks(8), false,
       {O::kReadError}},
      {"write-protected floppy", 4, false, 0, 0, kNone, 'Y', Blanks(8), true, {O::kWriteError}},
      {"exebug's saved record damaged", 18, true, 417, 12, kUnsigned, 'Y', Blanks(8), false,
       {O::kSavedRecordDamaged}},
      {"exebug removed before the reset", 18, true, 417, 12, kUsable, 'Y', Blanks(8), false,
       {O::kRemoved}},
      {"found again after its cleaning", 1, true, 0, 13, kStillInfected, 'Y', Blanks(8), false,
       {O::kRemoved, O::kAlreadyCleaned}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewDisks();
    Bytes infected = c.hard_disk ? mbr_ : floppy_boot_;
    PlaceBootPattern(infected, c.entry, c.hard_disk);
    if (c.saved_byte != 0) infected[c.saved_byte] = c.saved_in;
    PutImageSector(c.hard_disk ? disks_.hard_disk : disks_.floppy, 0, infected);
    if (c.saved != kNone) {
      Bytes saved = c.saved == kStillInfected ? infected : SavedRecord(mbr_, true);
      if (c.saved == kUnsigned) saved[511] = 0;
      PutHardDiskSector(c.saved_in, saved);
    }
    const std::uint8_t drive = c.hard_disk && c.entry != 18 ? 2 : 0;
    ASSERT_EQ(Scan(drive, c.mode, c.keys, true, c.floppy_read_only), 0);
    EXPECT_EQ(journal_.outcomes, c.outcomes);
  }
}

TEST_F(BootScanTest, AskAndCleanWaitsForYOrN) {
  struct Case {
    Keys keys;
    bool cleaned;
  };
  for (const Case& c : {Case{{'a', '\r', 'n'}, false}, Case{{'q', 'Y'}, true},
                        Case{{'y'}, true}, Case{{'N'}, false}}) {
    NewDisks();
    Bytes infected = floppy_boot_;
    PlaceBootPattern(infected, 4, false);
    PutImageSector(disks_.floppy, 0, infected);
    ASSERT_EQ(Scan(0, 'X', c.keys), 0);
    EXPECT_EQ(ImageSector(disks_.floppy, 0) != infected, c.cleaned);
    EXPECT_EQ(h().state().counters.removed, c.cleaned ? 1 : 0);
    EXPECT_EQ(h().Text(30, 23, 21), std::string(21, ' '));
  }
}

TEST_F(BootScanTest, TheStatusRowSaysBootSectorAndTheMonkeyFindIsNamedWhole) {
  NewDisks();
  Bytes infected = mbr_;
  PlaceBootPattern(infected, 10, true);
  PutImageSector(disks_.hard_disk, 0, infected);
  // From the floppy drive only entry 10 looks at the record.
  EXPECT_EQ(Scan(0, 'N', {}), kScriptUsedUp);
  EXPECT_NE(h().Row(23).find("hard disk was infected by monkey virus"), std::string::npos);
  ASSERT_EQ(Scan(0, 'N'), 0);
  EXPECT_EQ(h().Text(7, 21, 12), "BOOT SECTOR ");
  const std::vector<std::string> lines = h().ResultLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], std::string("BOOT SECTOR") + std::string(56, ' ') + "H.d.monke");
  EXPECT_EQ(h().Text(35, 23, 10), "H.d.monkey");
  // After the message's tones, the find's sweep: 490 Hz to 700 Hz in 2 Hz
  // steps of 5 ms.
  const std::vector<host::ToneSpan>& tones = h().Tones();
  ASSERT_GE(tones.size(), 106u);
  for (std::size_t k = 0; k < 106; ++k) {
    const host::ToneSpan& tone = tones[tones.size() - 106 + k];
    EXPECT_EQ(tone.hz, 490 + 2 * k) << k;
    EXPECT_EQ(tone.length_ms, 5u) << k;
  }
}

// Only the 512 bytes are compared: a position whose five bytes reach past
// offset 511 matches nothing.
TEST_F(BootScanTest, PositionsPastTheSectorMatchNothing) {
  struct Case {
    std::uint8_t first, second, third;  // bytes 0 to 2
    std::size_t pattern_at;
    int entry;
    bool found;
  };
  const Case cases[] = {
      {0xE9, 0xFD, 0x01, 0x200, 1, false},   // w + 3 = 512
      {0xE9, 0xFF, 0xFF, 0, 1, false},       // w + 3 = 65538
      {0xE9, 0xF9, 0x01, 0x1FC, 1, false},   // 508: the last byte would be 512
      {0xE9, 0xF8, 0x01, 0x1FB, 1, true},    // 507: ends at 511
      {0xEB, 0xFF, 0x00, 0, 6, false},       // d + 4 + e = 514
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern_at);
    NewDisks();
    Bytes sector = floppy_boot_;
    sector[0] = c.first;
    sector[1] = c.second;
    sector[2] = c.third;
    if (c.entry == 6) {
      sector[0x101] = 0xEB;  // the second jump, at d + 2
      sector[0x102] = 0xFF;
    }
    const Bytes pattern = BootPattern(c.entry);
    for (std::size_t k = 0; k < 5 && c.pattern_at + k < kSector && c.pattern_at != 0; ++k) {
      sector[c.pattern_at + k] = pattern[k];
    }
    PutImageSector(disks_.floppy, 0, sector);
    ASSERT_EQ(Scan(0, 'N'), 0);
    EXPECT_EQ(FoundNames().size(), c.found ? 1u : 0u);
  }
}

}  // namespace
}  // namespace zub::test
