/*
 * Checks how a program is given back its start cluster after BYWAY has pointed its directory entry
 * at the virus body and hidden the true cluster in bytes 14-15 of the same entry. DiskWriteCapture
 * sits on the disk service vector and keeps the last directory sector written, and
 * MendCapturedEntries then corrects the entry in that buffer and writes it back. Some tests drive
 * these two by hand with recording handlers, others go through ScanFile or CleanFile on disk
 * images and read the image afterwards. An image has to be complete before it is mounted, and
 * whatever a test puts on the vector has to come off again before it goes out of scope.
 */
#include "clean/directory_entry_repair.h"

#include <filesystem>
#include <optional>

#include "clean/removal_file.h"
#include "clean/removal_test_fixture.h"
#include "support/byway_disk.h"

namespace zub::test {
namespace {

// The number CleanFile is given for this virus, the same one that InfectedProgram takes below. It
// has nothing to do with offset 26 of a directory entry, where the start cluster is stored.
constexpr std::int16_t kEntry = 26;
constexpr FileKind kCom = FileKind::kCom;
const char* const kDisarmedMessage =
    "BYWAY virus cannot be removed, this file was corrupted, virus deactivated";

TEST(DirectoryNameTest, NameAndExtensionPaddedWithoutTheDot) {
  struct Case {
    std::string name;
    const char* directory_name;
  };
  // The cases cover a short name, one that fills all places, a missing extension, a NUL inside the
  // name and a name longer than the field.
  const Case cases[] = {
      {"AB.COM", "AB      COM"},
      {"ABCDEFGH.EXE", "ABCDEFGHEXE"},
      {"NOEXT", "NOEXT      "},
      {std::string("A.C\0FOO.BAR", 11), "A       C  "},  // up to the NUL
      {"TWELVECHARSX", "TWELVECHARS"},                    // 11 places to store
  };
  for (const Case& c : cases) {
    PString name;
    // Appended one by one so that the NUL inside the fourth name gets into the PString; a C string
    // would end there.
    for (char ch : c.name) name.Append(ch);
    char built[kDirectoryNameLength];
    BuildDirectoryName(name, built);
    // The built name has no terminating NUL, so its length is given explicitly.
    EXPECT_EQ(std::string(built, kDirectoryNameLength), c.directory_name) << c.name;
  }
}

// The handler below the capture: records what reached it and answers.
class AnsweringHandler final : public DiskServiceHandler {
 public:
  void Handle(DiskRegisters& registers) override {
    // The registers are recorded before they are overwritten, so seen holds the request and not
    // the answer.
    seen.push_back(registers);
    // In the BIOS disk service the high byte of AX returns the status and carry marks a failure,
    // so a caller sees a failed call.
    registers.ax = 0x0400;
    registers.carry = true;
  }
  std::vector<DiskRegisters> seen;
};

// A handler over the machine's: reads go on to it, writes are recorded and
// answered as failed.
class ReadsThrough final : public DiskServiceHandler {
 public:
  explicit ReadsThrough(DiskServiceHandler* previous) : previous_(previous) {}
  void Handle(DiskRegisters& registers) override {
    // The service number is in the high byte of AX, and 02h reads sectors. Reads have to reach the
    // real disk, because the repair follows the cluster chain in the FAT before it writes; calls
    // with another number end in writes.
    if ((registers.ax >> 8) == 0x02) return previous_->Handle(registers);
    writes.Handle(registers);
  }
  AnsweringHandler writes;

 private:
  DiskServiceHandler* previous_;
};

using DiskWriteCaptureTest = RemovalTest;

TEST_F(DiskWriteCaptureTest, KeepsWritesFromRealModeMemoryAndPassesEveryCallOn) {
  std::vector<std::uint8_t>& memory = machine().memory_image();
  // 2000h:3456h is the linear address 2000h * 16 + 3456h = 23456h, the buffer the write below
  // names in ES:BX. The pattern i * 7 is cut to a byte, so place 37 holds 259 - 256 = 3.
  for (std::uint32_t i = 0; i < 512; ++i) memory[0x23456 + i] = static_cast<std::uint8_t>(i * 7);
  AnsweringHandler below;
  DiskWriteCapture capture(s(), &below);
  DiskRegisters read;
  read.ax = 0x0201;
  capture.Handle(read);
  EXPECT_EQ(s().captured_write.ax, 0) << "a read is not kept";

  DiskRegisters write;
  // Service 03h writes sectors, and the low byte asks for two of them.
  write.ax = 0x0302;  // kept, whatever the count
  write.bx = 0x3456;
  write.cx = 0x0004;
  write.dx = 0x0100;
  write.es = 0x2000;
  capture.Handle(write);
  EXPECT_EQ(s().captured_write.ax, 0x0302);
  EXPECT_EQ(s().captured_write.bx, 0x3456);
  EXPECT_EQ(s().captured_write.cx, 0x0004);
  EXPECT_EQ(s().captured_write.dx, 0x0100);
  EXPECT_EQ(s().captured_write.es, 0x2000);
  // Just the first 512 bytes are compared, one sector, even though the call writes two.
  for (std::uint32_t i = 0; i < 512; ++i) {
    ASSERT_EQ(s().sector_buffer[i], static_cast<std::uint8_t>(i * 7)) << i;
  }
  // The read and the write both arrive below, in that order, so the write is at index 1.
  ASSERT_EQ(below.seen.size(), 2u);
  EXPECT_EQ(below.seen[1].ax, 0x0302) << "the caller's registers";
  EXPECT_EQ(below.seen[1].es, 0x2000);
  EXPECT_EQ(write.ax, 0x0400) << "the results come back";
  EXPECT_TRUE(write.carry);
}

class BywayRepairTest : public RemovalTest {
 protected:
  // The disk as drive A: of a fresh machine.
  void Mount(const BywayDisk& disk) {
    host::DriveMount mount;
    mount.letter = 'A';
    mount.source = disk.image.path;
    // The drive list is set before StartMachine, which brings up the machine with it.
    drives_ = {mount};
    StartMachine();
  }
  // Scans the one file of the disk in the mode that also cleans, and returns the exit code of the
  // run. It mounts the disk itself, so the image must already be in its final state.
  int Scan(const BywayDisk& disk) {
    Mount(disk);
    s().scan_mode = 'Y';
    return Run([&](ProgramState& st) {
      // The vector is read before and after the scan. If the capture were left on it, later disk
      // calls would go to a handler that is no longer there.
      DiskServiceHandler* vector = st.p.dos.GetDiskServiceVector();
      ScanFile(st, PString(disk.name.c_str()), static_cast<std::int32_t>(disk.program.size()));
      EXPECT_EQ(st.p.dos.GetDiskServiceVector(), vector) << "the capture is off the vector";
    });
  }
  std::string Fsck(const BywayDisk& disk) {
    std::string report;
    // The result is ignored on purpose: these volumes have lost clusters from the start, so
    // callers compare the text from before and after.
    disk.image.FsckClean(&report);
    return report.substr(report.find('\n'));  // without the version line
  }
};

TEST_F(BywayRepairTest, TheEntryInTheDirectorySectorPointsAtTheProgramAgain) {
  REQUIRE_IMAGE_TOOLS();
  const std::string dir = ScratchDirectory();
  struct Case {
    const char* what;
    TestImage image;
    int files_before;
  };
  // The label takes the first 32 bytes of the root directory. With no files before it the entry is
  // at offset 32, and with three it is at 32 + 3 * 32 = 128.
  const Case cases[] = {
      {"floppy, first entry after the label", MakeFloppy(dir + "/a.img", 1440, "BYWAY"), 0},
      {"floppy, entry at offset 128", MakeFloppy(dir + "/b.img", 1440, "BYWAY"), 3},
      {"hard disk", MakeHardDisk(dir + "/c.img", 8), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BywayDisk disk = MakeBywayDisk(c.image, "AB.COM", c.files_before);
    const std::string lost_before = Fsck(disk);
    // Before the repair the name leads to the virus body, so the same call must give other bytes
    // once the start cluster is back.
    EXPECT_EQ(disk.image.FileContents("AB.COM"), AsText(disk.body));
    EXPECT_EQ(Scan(disk), 0);
    EXPECT_EQ(s().counters.found, 1) << "the program found clean when scanned again";
    EXPECT_EQ(s().counters.removed, 1);
    EXPECT_EQ(disk.image.FileContents("AB.COM"), AsText(disk.program));
    const Bytes entry = EntryBytes(disk);
    // Bytes 14-15, the hiding place, must be zero afterwards, or a later run could take them for a
    // hidden cluster again.
    EXPECT_EQ(GetWord(entry, 14), 0);
    EXPECT_EQ(GetWord(entry, 26), disk.program_cluster);
    EXPECT_EQ(entry[11], dos_attr::kArchive);
    // The body's clusters stay allocated: lost now, as the program's were.
    EXPECT_EQ(Fsck(disk), lost_before);
  }
}

// Sets a FAT12 link of a 1.44 MB floppy image in both copies.
void SetFloppyLink(Bytes& image, std::uint16_t cluster, std::uint16_t link) {
  for (std::size_t fat : {512u, 512u + 9 * 512u}) {
    // A FAT12 link takes one and a half bytes. Cluster 4 starts at byte 6 of the FAT and cluster 5
    // at byte 7, so they share byte 7: an even cluster uses the low 12 bits of its word, an odd
    // one the high 12. The other four bits belong to the neighbour and are kept. The first FAT
    // follows the boot sector at 512, the second is nine sectors on at 5120.
    const std::size_t at = fat + cluster * 3u / 2u;
    const std::uint16_t old = GetWord(image, at);
    PutWord(image, at,
            (cluster & 1) != 0 ? static_cast<std::uint16_t>((old & 0x000F) | (link << 4))
                               : static_cast<std::uint16_t>((old & 0xF000) | (link & 0x0FFF)));
  }
}

// The restored start cluster is written only where it begins a chain of
// exactly the clusters the entry's size needs, ending with an end mark,
// that no other entry or chain reaches.
TEST_F(BywayRepairTest, TheHiddenClusterIsRestoredOnlyWhereItsChainFitsTheFile) {
  REQUIRE_IMAGE_TOOLS();
  const std::string dir = ScratchDirectory();
  enum class Outcome { kMended, kRefused, kDisarmed };
  struct Case {
    const char* what;
    bool hard_disk;
    // The cluster to hide, from the disk made (its program's own at first).
    std::uint16_t (*cluster)(const BywayDisk& disk);
    Outcome outcome;
    // Damage done to the image after the hidden cluster is in place; null leaves the disk as made.
    void (*spoil)(Bytes& image, const BywayDisk& disk) = nullptr;
  };
  auto own = [](const BywayDisk& d) { return d.program_cluster; };
  // The FAT12 link of a floppy's cluster, in both copies.
  const Case cases[] = {
      {"the program's own chain", false, own, Outcome::kMended},
      {"the program's own chain on a hard disk", true, own, Outcome::kMended},
      {"the second cluster of its chain", false,
       [](const BywayDisk& d) { return static_cast<std::uint16_t>(d.program_cluster + 1); },
       Outcome::kRefused},
      {"another file's cluster", false,
       [](const BywayDisk& d) { return static_cast<std::uint16_t>(d.program_cluster - 1); },
       Outcome::kRefused},
      {"a free cluster", false,
       [](const BywayDisk& d) { return static_cast<std::uint16_t>(d.body_cluster + 40); },
       Outcome::kRefused},
      {"the last cluster", false,
       [](const BywayDisk& d) { return static_cast<std::uint16_t>(d.image.ClusterCount() + 1); },
       Outcome::kRefused},
      {"one past the last", false,
       [](const BywayDisk& d) { return static_cast<std::uint16_t>(d.image.ClusterCount() + 2); },
       Outcome::kRefused},
      {"cluster 1", false, [](const BywayDisk&) { return std::uint16_t{1}; }, Outcome::kRefused},
      {"a chain one cluster short", false, own, Outcome::kRefused,
       [](Bytes& b, const BywayDisk& d) { SetFloppyLink(b, d.program_cluster, 0xFFF); }},
      {"a chain another chain runs into", false, own, Outcome::kRefused,
       [](Bytes& b, const BywayDisk& d) {  // a lost cluster far away links to its second
         // The program's chain itself stays whole and of the right length, so the refusal must
         // come from noticing the second link into it.
         SetFloppyLink(b, static_cast<std::uint16_t>(d.body_cluster + 41),
                       static_cast<std::uint16_t>(d.program_cluster + 1));
       }},
      {"a chain an entry reaches", false, [](const BywayDisk& d) { return d.body_cluster; },
       Outcome::kRefused,
       [](Bytes& b, const BywayDisk& d) {  // the body's own size: only its entry tells
         // The low word of the four-byte size at offset 28 is set to the length of the body. The
         // chain then fits the size, and the length check alone would let it pass.
         PutWord(b, static_cast<std::size_t>(d.entry_at) + 28,
                 static_cast<std::uint16_t>(d.body.size()));
       }},
      {"no hidden cluster", false, [](const BywayDisk&) { return std::uint16_t{0}; },
       Outcome::kDisarmed},
  };
  int image = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir + "/" + std::to_string(image++) + ".img";
    const TestImage volume = c.hard_disk ? MakeHardDisk(path, 8) : MakeFloppy(path, 1440, "BYWAY");
    const BywayDisk disk = MakeBywayDisk(volume, "AB.COM", 1);
    // A cluster of this floppy is one sector of 512 bytes. With a single cluster there would be no
    // second one to hide, and the chain could not be cut short.
    ASSERT_GE(disk.program.size(), 513u) << "the program takes two clusters of a floppy";
    const std::uint16_t cluster = c.cluster(disk);
    // Zero is stored as it is, since a zero word means that no cluster is hidden. Other clusters
    // are stored rotated by one bit.
    const std::uint16_t hidden = cluster == 0 ? 0 : HiddenForm(cluster);
    Bytes bytes = disk.image.Bytes();
    PutWord(bytes, static_cast<std::size_t>(disk.entry_at) + 14, hidden);
    if (c.spoil != nullptr) c.spoil(bytes, disk);
    WriteHostFile(disk.image.path, bytes);
    // Read after the damage is done, so a refused repair is compared with the damaged entry and
    // not with the one first made.
    const Bytes entry_before = EntryBytes(disk);
    Mount(disk);
    const int exit_code = Run([&](ProgramState& st) {
      // CleanFile is called directly, without a scan. The name carries a NUL at its end, which
      // BuildDirectoryName takes as the end of the name.
      CleanFile(st, PString("AB.COM").Append('\0'), kEntry, kCom, 0);
    });
    const Bytes entry = EntryBytes(disk);
    switch (c.outcome) {
      case Outcome::kMended:
        // A mended file needs no key, so the run ends by itself. The two other outcomes show a
        // message, and with no keys in the script the run stops there with kScriptUsedUp.
        EXPECT_EQ(exit_code, 0);
        EXPECT_EQ(s().cleaned_flag, 1);
        EXPECT_EQ(GetWord(entry, 14), 0);
        EXPECT_EQ(GetWord(entry, 26), cluster);
        break;
      case Outcome::kRefused:
        EXPECT_EQ(exit_code, kScriptUsedUp) << "a message waits for its key";
        EXPECT_TRUE(Shows("virus can not be removed"));
        EXPECT_EQ(s().cleaned_flag, 0);
        EXPECT_EQ(entry, entry_before) << "the sector is not written";
        EXPECT_EQ(disk.image.FileContents("AB.COM"), AsText(disk.body));
        break;
      case Outcome::kDisarmed:
        EXPECT_EQ(exit_code, kScriptUsedUp) << "a message waits for its key";
        EXPECT_TRUE(Shows(kDisarmedMessage));
        EXPECT_EQ(s().cleaned_flag, 0);
        // With nothing to restore, the entry goes on pointing at the body.
        EXPECT_EQ(GetWord(entry, 26), disk.body_cluster);
        break;
    }
  }
}

// mtools (as Linux and later Windows) stores a file's creation time in
// bytes 14-15 of its entry; rotated, 9702h (18:56:04) would be cluster
// 2E05h and BF7Dh (23:59:58) 7EFBh, past the last of these volumes. The
// file and the image are left as they are.
TEST_F(BywayRepairTest, ACreationTimeIsNotTakenForAClusterBeyondTheVolume) {
  REQUIRE_IMAGE_TOOLS();
  const std::string dir = ScratchDirectory();
  struct Case {
    bool hard_disk;
    std::uint16_t created;
  };
  // The times are picked so that their rotated form is out of range. On the floppy 2E05h is 11781,
  // while 1440 KB hold just 2880 sectors and so no more clusters than that.
  for (const Case& c : {Case{false, 0x9702}, Case{true, 0xBF7D}}) {
    SCOPED_TRACE(c.hard_disk ? "hard disk" : "floppy");
    const std::string path = dir + (c.hard_disk ? "/c.img" : "/a.img");
    const TestImage volume = c.hard_disk ? MakeHardDisk(path, 8) : MakeFloppy(path, 1440, "BYWAY");
    const BywayDisk disk = CopyWithMtools(volume, "AB.COM", c.created);
    ASSERT_EQ(GetWord(EntryBytes(disk), 14), c.created) << "the time where byway hides a cluster";
    // The whole image is kept, so a change in the FAT or in another entry would show as well as
    // one in this file.
    const Bytes image_before = disk.image.Bytes();
    EXPECT_EQ(Scan(disk), kScriptUsedUp) << "a message waits for its key";
    EXPECT_TRUE(Shows("virus can not be removed"));
    EXPECT_EQ(s().cleaned_flag, 0);
    EXPECT_EQ(disk.image.Bytes(), image_before) << "not a byte of the image written";
    EXPECT_TRUE(disk.image.FsckClean());
  }
}

TEST_F(BywayRepairTest, ADisarmedProgramKeepsItsLengthAndEndsAtOnce) {
  REQUIRE_IMAGE_TOOLS();
  const std::string dir = ScratchDirectory();
  const BywayDisk disk = MakeBywayDisk(MakeFloppy(dir + "/a.img", 1440, "BYWAY"), "AB.COM", 0, 0);
  Mount(disk);
  // Mount has already set the drive; the machine is started again to give it keys. The second key
  // answers the message about the disarmed program, so the run ends with 0 and not with
  // kScriptUsedUp.
  StartMachine({' ', ' '});  // the scan's Esc poll takes the first key
  s().scan_mode = 'Y';
  EXPECT_EQ(Run([&](ProgramState& st) {
              ScanFile(st, PString("AB.COM"), static_cast<std::int32_t>(disk.body.size()));
            }),
            0);
  // Disarming is not counted as a removal.
  EXPECT_EQ(s().counters.removed, 0);
  Bytes expected = disk.body;
  // CD 20 is INT 20h, the DOS call that ends a program. Sixty of them fill the first 120 bytes, so
  // a start at the first byte ends at once, and the rest of the body keeps its bytes and length.
  for (std::size_t k = 0; k < 120; k += 2) {
    expected[k] = 0xCD;
    expected[k + 1] = 0x20;
  }
  EXPECT_EQ(disk.image.FileContents("AB.COM"), AsText(expected));
}

TEST_F(BywayRepairTest, NoSectorOfOneWriteNoChange) {
  // A folder drive has no directory sectors: nothing is captured, and the
  // host file keeps its permission bits.
  UseHostFolder();
  const Sample sample = InfectedProgram(26, SampleKind::kCom);
  WriteFile("AB.COM", sample.bytes);
  const std::filesystem::path host_file = root_ / "AB.COM";
  constexpr auto kShared = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                           std::filesystem::perms::group_read | std::filesystem::perms::group_write |
                           std::filesystem::perms::others_read;
  // Set to rw-rw-r-- after the file is written, so that the check below has known bits to compare.
  std::filesystem::permissions(host_file, kShared);
  EXPECT_EQ(CleanByScan("AB.COM", sample.bytes), 0);
  EXPECT_EQ(Contents("AB.COM"), sample.bytes);
  EXPECT_EQ(std::filesystem::status(host_file).permissions(), kShared);
  EXPECT_EQ(s().counters.found, 1) << "the find is not met again and again";
  EXPECT_EQ(s().counters.removed, 0);

  // A write of two sectors is kept but not used.
  AnsweringHandler vector;
  Run([&](ProgramState& st) {
    DiskServiceHandler* previous = st.p.dos.GetDiskServiceVector();
    // The recording handler goes straight on the vector with no capture in between; the kept write
    // and the sector are filled in by hand below.
    st.p.dos.SetDiskServiceVector(&vector);
    const DosReply opened = st.p.dos.Open(PString("AB.COM"), kReadWriteAccess);
    ASSERT_FALSE(opened.carry);
    const PString name("AB.COM");
    RemovalFile f{st, name, opened.ax, kCom, 0, 2000, true, false};
    const char entry[] = "AB      COM";
    // Eleven bytes are copied and not the NUL of the literal, which would land on the attribute
    // byte.
    std::copy(entry, entry + 11, st.sector_buffer);
    // A hidden word that is not zero, so the entry looks worth mending and the sector count is
    // what rules it out.
    st.sector_buffer[14] = 0x34;
    st.captured_write.ax = 0x0302;
    EXPECT_FALSE(MendCapturedEntries(f));
    CloseRemovalFile(f);
    st.p.dos.SetDiskServiceVector(previous);
  });
  EXPECT_TRUE(vector.seen.empty()) << "nothing written back";
  EXPECT_EQ(Contents("AB.COM"), sample.bytes);
}

TEST_F(BywayRepairTest, OnlyAWholeEntryIsTakenForTheFile) {
  // The name inside another entry's bytes (at offset 16 of the first) is
  // not the file's entry; the entry at offset 64 is, and only it changes.
  REQUIRE_IMAGE_TOOLS();
  const BywayDisk disk =
      MakeBywayDisk(MakeFloppy(ScratchDirectory() + "/a.img", 1440, "BYWAY"), "AB.COM", 0);
  Mount(disk);
  const char name[] = "AB      COM";
  std::uint8_t sector[kSectorBytes] = {};
  // Entries begin at multiples of 32. The name at offset 16 lies inside the first entry, so a
  // plain search for the eleven characters would stop at it before reaching the real one.
  std::copy(name, name + 11, sector + 16);
  sector[16 + 14] = 0x11;  // would pass for a hidden cluster there
  std::copy(name, name + 11, sector + 64);
  sector[64 + 14] = static_cast<std::uint8_t>(HiddenForm(disk.program_cluster));
  sector[64 + 15] = static_cast<std::uint8_t>(HiddenForm(disk.program_cluster) >> 8);
  // The size goes in as well, low byte first, because the cluster is restored only if its chain
  // has the length this size needs.
  sector[64 + 28] = static_cast<std::uint8_t>(disk.program.size());
  sector[64 + 29] = static_cast<std::uint8_t>(disk.program.size() >> 8);
  std::vector<DiskRegisters> written;
  Run([&](ProgramState& st) {
    DiskServiceHandler* previous = st.p.dos.GetDiskServiceVector();
    ReadsThrough vector(previous);
    // Reads still reach the mounted image, where the chain is checked, while the write is recorded
    // and the image stays as it is.
    st.p.dos.SetDiskServiceVector(&vector);
    const DosReply opened = st.p.dos.Open(PString("AB.COM"), kReadWriteAccess);
    ASSERT_FALSE(opened.carry);
    const PString dos_name("AB.COM");
    RemovalFile f{st, dos_name, opened.ax, kCom, 0, 2000, true, false};
    std::copy(sector, sector + kSectorBytes, st.sector_buffer);
    // A write of one sector, the count that the repair accepts.
    st.captured_write.ax = 0x0301;
    EXPECT_TRUE(MendCapturedEntries(f));
    CloseRemovalFile(f);
    // The handler lives inside this lambda, so the old one has to be back on the vector before the
    // lambda returns. The recorded calls are copied out for the same reason.
    st.p.dos.SetDiskServiceVector(previous);
    written = vector.writes.seen;
  });
  ASSERT_EQ(written.size(), 1u) << "one entry written back";
  Bytes expected(sector, sector + kSectorBytes);
  PutWord(expected, 64 + 14, 0);
  PutWord(expected, 64 + 26, disk.program_cluster);
  // The whole buffer is compared: the word at 64 + 14 = 78 is cleared, the one at 64 + 26 = 90
  // holds the program's cluster, and the false name at offset 16 is unchanged.
  EXPECT_EQ(Bytes(s().sector_buffer, s().sector_buffer + kSectorBytes), expected);
}

}  // namespace
}  // namespace zub::test
