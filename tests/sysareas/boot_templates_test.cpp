// The two templates: their bytes are their assembler sources, their layout
// is the one the repairs rely on, and their code does its job when a PC
// boots it (qemu, headless; the test programs report through the debug
// console port E9h and end the emulator through its exit port).
#include "sysareas/boot_templates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <filesystem>
#include <string>

#include "support/boot_sample_builder.h"
#include "support/machine_harness.h"
#include "sysareas/boot_scan.h"

namespace zub::test {
namespace {

namespace fs = std::filesystem;

// ZUB_SOURCE_DIR is set by the build, so the assembler sources are found whatever directory the
// test runs in. The first path holds the sources the program's templates are compared with, the
// second the small programs that run inside the emulator.
const std::string kTemplates = std::string(ZUB_SOURCE_DIR) + "/src/sysareas/templates";
const std::string kTestCode = std::string(ZUB_SOURCE_DIR) + "/tests/sysareas/boot_code";

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: in a
// helper it would leave the helper and the test would run on.
#define REQUIRE_NASM() \
  if (!HaveTools({"nasm"})) GTEST_SKIP() << "nasm missing"
#define REQUIRE_QEMU()                                                          \
  if (!HaveTools({"nasm", "qemu-system-i386"}) || !HaveImageTools()) \
  GTEST_SKIP() << "nasm, qemu-system-i386 or the image tools missing"

// source assembled into dir; the bytes.
Bytes Assemble(const std::string& source, const std::string& dir, const std::string& defines = "") {
  // The output is named after the source, so a second assembling of the same source in dir
  // overwrites the first. That does no harm to callers, who get the bytes and not the path.
  const std::string out = dir + "/" + fs::path(source).stem().string() + ".bin";
  int status = 0;
  // nasm resolves relative includes from the current directory, hence the cd. Both source and dir
  // must therefore be absolute paths. defines goes to the shell unquoted, so it may hold several
  // switches.
  RunCommand("cd " + Quoted(fs::path(source).parent_path().string()) + " && nasm -f bin " +
                 defines + " -o " + Quoted(out) + " " + Quoted(source) + " 2>&1",
             status);
  // EXPECT and not ASSERT, since a fatal assertion cannot stand in a function that returns a
  // value.
  EXPECT_EQ(status, 0) << source;
  return ReadHostFile(out);
}

// The pointer carries no length: kSector bytes must be readable behind it.
Bytes AsBytes(const std::uint8_t* sector) { return Bytes(sector, sector + kSector); }

bool Holds(const Bytes& bytes, const std::string& text) {
  return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// Compares whole sectors, signature included, so an edit to the assembler source without the same
// edit to the program's bytes, or the other way round, fails here.
TEST(BootTemplatesTest, TheBytesAreTheAssembledSources) {
  REQUIRE_NASM();
  const std::string dir = ScratchDirectory();
  EXPECT_EQ(AsBytes(BootSectorTemplate()), Assemble(kTemplates + "/boot_sector.asm", dir));
  EXPECT_EQ(AsBytes(MbrTemplate()), Assemble(kTemplates + "/mbr.asm", dir));
}

TEST(BootTemplatesTest, TheBootSectorHasTheDos5LayoutOfA360KFloppy) {
  const Bytes boot = AsBytes(BootSectorTemplate());
  // These 43 bytes cover offsets 0 to 42; the label and file system text checked next starts right
  // behind them, at 43, and its 19 characters end at 61.
  const Bytes head = {0xEB, 0x3C, 0x90, 'M', 'S', 'D', 'O', 'S', '5', '.', '0',
                      0x00, 0x02, 2, 1, 0, 2, 112, 0, 0xD0, 0x02, 0xFD, 2, 0, 9, 0, 2, 0,
                      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x29, 0xE0, 0x1E, 0x49, 0x25};
  EXPECT_TRUE(std::equal(head.begin(), head.end(), boot.begin()));
  EXPECT_EQ(std::string(boot.begin() + 43, boot.begin() + 62), "NO NAME    FAT12   ");
  EXPECT_EQ(boot[510], 0x55);
  EXPECT_EQ(boot[511], 0xAA);
  // The texts are looked for anywhere in the sector, because their offsets move with the length of
  // the code. The two system names stand as a FAT directory stores them, padded to 8 + 3
  // characters and without the dot.
  for (const char* text : {"IO      SYS", "MSDOS   SYS", "Non-System disk or disk error",
                           "Replace and press any key when ready"}) {
    EXPECT_TRUE(Holds(boot, text)) << text;
  }
  const Bytes mbr = AsBytes(MbrTemplate());
  for (const char* text : {"Invalid partition table", "Error loading operating system",
                           "Missing operating system"}) {
    EXPECT_TRUE(Holds(mbr, text)) << text;
  }
  // The partition table begins at 446, and its first entry holds the boot flag at byte 0 and the
  // type at byte 4. The template brings one active entry of type 06h; a cleaning keeps the disk's
  // own table instead.
  EXPECT_EQ(mbr[446], 0x80);
  EXPECT_EQ(mbr[446 + 4], 0x06);
  EXPECT_EQ(mbr[510], 0x55);
  EXPECT_EQ(mbr[511], 0xAA);
}

struct Boot {
  int status = 0;  // the emulator's exit status: 2 x code + 1 from a test program
  std::string console;
};

// Boots the emulator from floppy (a) or hard disk (c); empty images are
// left out.
Boot BootQemu(const std::string& dir, const std::string& floppy, const std::string& hard_disk,
              char from) {
  // The boots of one test share this file, so it is removed first: text left by the boot before
  // must not pass for this one's.
  const std::string console = dir + "/console.txt";
  fs::remove(console);
  // A hung guest is stopped after 60 seconds, and timeout then returns 124. With -no-reboot a
  // guest that resets ends the emulator instead of starting over. Neither way gives a status the
  // tests expect.
  std::string command = "timeout 60 qemu-system-i386 -display none -no-reboot -boot " +
                        std::string(1, from) + " -debugcon file:" + Quoted(console) +
                        " -device isa-debug-exit,iobase=0xf4,iosize=0x04";
  if (!floppy.empty()) command += " -drive file=" + Quoted(floppy) + ",format=raw,if=floppy";
  if (!hard_disk.empty()) command += " -drive file=" + Quoted(hard_disk) + ",format=raw,if=ide";
  Boot boot;
  RunCommand(command + " >/dev/null 2>&1", boot.status);
  const Bytes text = ReadHostFile(console);
  boot.console.assign(text.begin(), text.end());
  return boot;
}

// The exit device returns 2 x code + 1, so codes 0, 1 and 2 arrive as 1, 3 and 5. These are odd,
// which keeps them apart from an ordinary exit with 0.
constexpr int kReported = 1;   // a test program ended it: 2 x 0 + 1
constexpr int kKeyWait = 3;    // the watcher saw a wait for a key
constexpr int kBootGivenUp = 5;  // the watcher saw interrupt 18h

// A disk whose first sector is the watcher, starting the first sector of
// the other disk kind; defines are the watcher's assembler options.
std::string WatcherDisk(const std::string& dir, const std::string& target_kind,
                        const std::string& defines = "") {
  const bool floppy_target = target_kind == "floppy";
  Bytes disk = Assemble(kTestCode + "/shim.asm", dir,
                        (floppy_target ? "-DTARGET=0x00 " : "-DTARGET=0x80 ") + defines);
  disk.resize(floppy_target ? 4u * 1024 * 1024 : 1440u * 1024, 0);
  const std::string path = dir + "/watcher-" + target_kind + ".img";
  WriteHostFile(path, disk);
  return path;
}

// Cleans a floppy whose boot sector entry 4 infected: the boot sector is
// rebuilt from the template, the disk's parameters kept.
void CleanFloppy(const std::string& floppy) {
  // Infects the sector in the image first, then lets the program's own scan repair it, so the
  // boots that follow run what a user's disk would hold after a cleaning.
  Bytes sector = ImageSector(floppy, 0);
  PlaceBootPattern(sector, 4, false);
  PutImageSector(floppy, 0, sector);
  MachineSetup setup;
  setup.drives = {host::DriveMount{'A', floppy}, FolderDrive('C')};
  MachineHarness h({' '}, setup);
  ASSERT_EQ(h.Run([](ProgramState& s) {
    s.scan_mode = 'Y';
    ScanBootSector(s, 0);
  }),
            0);
  // One removal proves that the repair took place; without it a later boot would be testing the
  // sector as it was infected.
  ASSERT_EQ(h.state().counters.removed, 1);
}

TEST(BootTemplatesTest, ACleanedFloppyStartsItsSystemOrShowsTheTwoTexts) {
  REQUIRE_QEMU();
  const std::string dir = ScratchDirectory();
  const Bytes io_sys = Assemble(kTestCode + "/io_sys.asm", dir);
  WriteHostFile(dir + "/IO.SYS", io_sys);
  // Filler that is longer than a sector. The boot needs the file to be present, which the 720 KB
  // case shows by leaving it out.
  WriteHostFile(dir + "/MSDOS.SYS", Bytes(600, 0x4D));
  struct Case {
    int kilobytes;
    std::string files;
    bool starts;
  };
  // The files are copied in the order listed, and the system must start with either name first.
  // The last two cases lack one file or both, and must end in the error texts.
  for (const Case& c : {Case{1440, "IO.SYS MSDOS.SYS", true}, Case{360, "MSDOS.SYS IO.SYS", true},
                        Case{720, "IO.SYS", false}, Case{1440, "", false}}) {
    SCOPED_TRACE(std::to_string(c.kilobytes) + " KB with '" + c.files + "'");
    const std::string floppy = dir + "/floppy.img";
    MakeFloppy(floppy, c.kilobytes, "SYSTEM");
    int status = 0;
    // Without file names mcopy would fail, so the empty floppy skips the copy. The target :: is
    // the root directory of the image.
    if (!c.files.empty()) {
      RunCommand("cd " + Quoted(dir) + " && mcopy -i " + Quoted(floppy) + " " + c.files + " ::",
                 status);
      ASSERT_EQ(status, 0);
    }
    CleanFloppy(floppy);
    if (c.starts) {
      const Boot boot = BootQemu(dir, floppy, "", 'a');
      EXPECT_EQ(boot.status, kReported);
      // The template carries FD, so F0 on the 1440 KB floppy shows that the cleaning kept the
      // disk's own parameters. FD suffices for the rest, as 360 KB is the one other size that
      // starts.
      const std::string media = c.kilobytes == 1440 ? "F0" : "FD";
      EXPECT_EQ(boot.console, "IO.SYS started, DL=00, CH=" + media + "\n");
    } else {
      // Nobody can press a key in the headless emulator. The machine boots the watcher from the
      // hard disk instead, which starts the floppy, adds [key] when the code waits and ends the
      // run with 3.
      const Boot boot = BootQemu(dir, floppy, WatcherDisk(dir, "floppy"), 'c');
      EXPECT_EQ(boot.status, kKeyWait);
      EXPECT_EQ(boot.console,
                "Non-System disk or disk error\r\nReplace and press any key when ready\r\n[key]");
    }
  }
}

// The partition entry's first sector: its number (bytes 8 to 11) and its
// cylinder, head and sector (bytes 1 to 3).
void PutEntryStart(Bytes& mbr, std::uint32_t lba, std::uint8_t head, std::uint8_t sector,
                   std::uint8_t cylinder) {
  for (int k = 0; k < 4; ++k) mbr[446 + 8 + k] = static_cast<std::uint8_t>(lba >> (8 * k));
  mbr[446 + 1] = head;
  mbr[446 + 2] = sector;
  mbr[446 + 3] = cylinder;
}

TEST(BootTemplatesTest, TheMasterBootCodeStartsTheActivePartitionOrShowsItsTexts) {
  REQUIRE_QEMU();
  const std::string dir = ScratchDirectory();
  const Bytes partition_boot = Assemble(kTestCode + "/partition_boot.asm", dir);
  struct Case {
    const char* what;
    std::function<void(Bytes& mbr, Bytes& partition_boot)> change;
    const char* console;
    int status;
    std::uint32_t start = 63;     // the partition's first sector, as sfdisk wrote it
    bool extended_read = true;    // whether the BIOS has the extended read
  };
  const Case cases[] = {
      {"active partition", [](Bytes&, Bytes&) {},
       "partition boot sector started, DL=80, type=06\n", kReported},
      // sfdisk writes the CHS fields of a geometry of 255 heads; the BIOS
      // of a 4 MB disk has another.
      {"a partition at 2048 with the CHS fields of another geometry", [](Bytes&, Bytes&) {},
       "partition boot sector started, DL=80, type=06\n", kReported, 2048},
      {"no extended read: the CHS fields", [](Bytes&, Bytes&) {},
       "partition boot sector started, DL=80, type=06\n", kReported, 63, false},
      {"no extended read: CHS fields naming another, empty sector",
       [](Bytes& mbr, Bytes&) { PutEntryStart(mbr, 63, 0, 2, 0); },
       "Missing operating system[int 18h]", kBootGivenUp, 63, false},
      {"no active entry", [](Bytes& mbr, Bytes&) { mbr[446] = 0; },
       "Invalid partition table[int 18h]", kBootGivenUp},
      {"two active entries",
       [](Bytes& mbr, Bytes&) {
         std::copy(mbr.begin() + 446, mbr.begin() + 462, mbr.begin() + 462);
       },
       "Invalid partition table[int 18h]", kBootGivenUp},
      {"a boot flag of 01h", [](Bytes& mbr, Bytes&) { mbr[446] = 0x01; },
       "Invalid partition table[int 18h]", kBootGivenUp},
      {"no signature", [](Bytes&, Bytes& boot) { boot[511] = 0; },
       "Missing operating system[int 18h]", kBootGivenUp},
      {"a start beyond the disk",
       [](Bytes& mbr, Bytes&) { PutEntryStart(mbr, 0xF00000, 1, 1, 0xF0); },
       "Error loading operating system[int 18h]", kBootGivenUp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The disk's master boot record rebuilt by a cleaning (entry 13), its
    // partition table and disk signature kept.
    const std::string hard_disk = dir + "/hd.img";
    MakeHardDisk(hard_disk, 4, static_cast<int>(c.start));
    const Bytes before = ImageSector(hard_disk, 0);
    Bytes infected = before;
    PlaceBootPattern(infected, 13, true);
    PutImageSector(hard_disk, 0, infected);
    MachineSetup setup;
    setup.drives = {host::DriveMount{'C', hard_disk}};
    MachineHarness h({' '}, setup);
    ASSERT_EQ(h.Run([](ProgramState& s) {
      s.scan_mode = 'Y';
      s.hard_disk_present = true;
      ScanBootSector(s, 2);
    }),
              0);
    Bytes mbr = ImageSector(hard_disk, 0);
    ASSERT_TRUE(std::equal(MbrTemplate(), MbrTemplate() + 440, mbr.begin()));
    ASSERT_TRUE(std::equal(before.begin() + 440, before.end(), mbr.begin() + 440));
    // sfdisk leaves the partition inactive; the test marks it.
    mbr[446] = 0x80;
    Bytes boot = partition_boot;
    c.change(mbr, boot);
    PutImageSector(hard_disk, 0, mbr);
    PutImageSector(hard_disk, c.start, boot);
    const bool starts = c.status == kReported;
    const Boot result =
        starts && c.extended_read
            ? BootQemu(dir, "", hard_disk, 'c')
            : BootQemu(dir,
                       WatcherDisk(dir, "hard-disk", c.extended_read ? "" : "-DNO_EXTENDED_READ"),
                       hard_disk, 'a');
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.console, c.console);
  }
}

// A record rebuilt over a table no disk has gets one active entry for the
// volume at sector 63: the disk starts that volume where it showed
// "Invalid partition table" before.
TEST(BootTemplatesTest, ADiskWhoseTableWasWrittenAnewStartsItsVolume) {
  REQUIRE_QEMU();
  const std::string dir = ScratchDirectory();
  const std::string hard_disk = dir + "/hd.img";
  MakeHardDisk(hard_disk, 4);
  Bytes infected = ImageSector(hard_disk, 0);
  PlaceBootPattern(infected, 13, true);
  infected[446 + 4] = 0x3D;  // a type no partitioning tool writes
  PutImageSector(hard_disk, 0, infected);
  MachineSetup setup;
  setup.drives = {host::DriveMount{'C', hard_disk}};
  MachineHarness h({' '}, setup);
  ASSERT_EQ(h.Run([](ProgramState& s) {
    s.scan_mode = 'Y';
    s.hard_disk_present = true;
    ScanBootSector(s, 2);
  }),
            0);
  ASSERT_EQ(h.state().counters.removed, 1);
  PutImageSector(hard_disk, 63, Assemble(kTestCode + "/partition_boot.asm", dir));
  const Boot boot = BootQemu(dir, "", hard_disk, 'c');
  EXPECT_EQ(boot.status, kReported);
  EXPECT_EQ(boot.console, "partition boot sector started, DL=80, type=04\n");
}

}  // namespace
}  // namespace zub::test
