// Image drives in the whole machine: the DOS services change them as DOS
// does, fsck.fat and mtools agree, and the program's own disk-service
// handler sees every sector the file system moves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/host_machine.h"
#include "support/image_builder.h"

namespace zub::host {
namespace {

// Drives image files through the DOS and BIOS services of a complete machine, then reads the same
// host files with mtools and fsck.fat. A test fills its image first, mounts it with the two
// helpers, and works through the Dos object or the BIOS entry. Contents are compared after files
// are closed, and the two-drive test also resets the disks first. One test puts a recorder on the
// disk-service vector to look at the sector traffic in between.
std::unique_ptr<HostMachine> MachineWith(std::vector<DriveMount> drives) {
  MachineConfig config;
  config.drives = std::move(drives);
  config.virtual_clock = true;
  return std::make_unique<HostMachine>(std::move(config), nullptr, nullptr);
}

// The mount carries the image's path and not its contents, so the machine and the TestImage work
// on one host file.
DriveMount Mount(char letter, const test::TestImage& image, bool read_only = false) {
  DriveMount mount;
  mount.letter = letter;
  mount.source = image.path;
  mount.read_only = read_only;
  return mount;
}

TEST(FatMachine, DosServicesChangeImagesAsMtoolsSeesThem) {
  REQUIRE_IMAGE_TOOLS();
  std::string dir = test::ScratchDirectory();
  test::TestImage floppy = test::MakeFloppy(dir + "/a.img", 1440, "FLOPPY");
  test::TestImage disk = test::MakeHardDisk(dir + "/c.img", 8);
  for (const test::TestImage* image : {&floppy, &disk}) {
    image->AddDirectory("GAMES");
    image->AddFile("GAMES/PAC.COM", std::string(2000, 'p'));
    image->AddFile("GAMES/Long Named Game.exe", "MZlong");
    image->AddFile("GAMES/OLD.BAK", "old");
  }
  auto machine = MachineWith({Mount('A', floppy), Mount('C', disk)});
  Dos& dos = machine->dos();
  for (const char* drive : {"A:", "C:"}) {
    SCOPED_TRACE(drive);
    PString games(drive);
    games.Append("\\GAMES");
    ASSERT_FALSE(dos.ChangeDirectory(games).carry);
    // Drive numbers start at zero: 'A' gives 0 and 'C' gives 2. With GAMES current and the drive
    // selected, the bare names below resolve on this image.
    dos.SelectDisk(static_cast<std::uint8_t>(drive[0] - 'A'));

    DosReply opened = dos.Open("PAC.COM", 0x02);
    ASSERT_FALSE(opened.carry);
    std::uint32_t position = 0;
    // Five bytes at 100 are overwritten in place, and the empty write at 1500 later cuts the
    // 2000-byte file. That leaves 100 + 5 + 1395 = 1500 bytes, as the contents check after the
    // loop expects.
    dos.Seek(opened.ax, 0, 100, position);
    EXPECT_EQ(dos.Write(opened.ax, reinterpret_cast<const std::uint8_t*>("CLEAN"), 5).ax, 5);
    dos.Seek(opened.ax, 0, 1500, position);
    EXPECT_FALSE(dos.Write(opened.ax, nullptr, 0).carry);  // cut at 1500
    ASSERT_FALSE(dos.Close(opened.ax).carry);
    EXPECT_FALSE(dos.Delete("OLD.BAK").carry);
    // The new value replaces the old attributes, so mtools must later show H without A.
    EXPECT_FALSE(dos.SetAttributes("LONGNA~1.EXE", dos_attr::kHidden).carry);

    SearchRecord record;
    std::vector<std::string> names;
    // 0x16 is hidden, system and directory (0x02 + 0x04 + 0x10). Without the hidden bit the search
    // would pass over the file hidden just above.
    for (DosReply r = dos.FindFirst("*.*", 0x16, record); !r.carry; r = dos.FindNext(record)) {
      names.push_back(record.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "PAC.COM", "LONGNA~1.EXE"}));
  }
  dos.DiskReset();  // the hard disk's changes last from here
  for (const test::TestImage* image : {&floppy, &disk}) {
    std::string report;
    EXPECT_TRUE(image->FsckClean(&report)) << report;
    EXPECT_EQ(image->FileContents("GAMES/PAC.COM"),
              std::string(100, 'p') + "CLEAN" + std::string(1395, 'p'));
    EXPECT_EQ(image->Attributes("GAMES/PAC.COM"), "A");
    EXPECT_EQ(image->Attributes("GAMES/Long Named Game.exe"), "H");
    EXPECT_EQ(image->Names("GAMES"), (std::vector<std::string>{"PAC.COM", "Long Named Game.exe"}));
  }
}

TEST(FatMachine, ProgramHandlerOnTheVectorSeesDirectoryWritesAndChains) {
  REQUIRE_IMAGE_TOOLS();
  std::string dir = test::ScratchDirectory();
  struct Case {
    const char* what;
    test::TestImage image;
    char letter;
    // INT 13h registers: CH is the cylinder, CL the sector counted from 1, DH the head and DL the
    // drive, with 0x80 the first hard disk. C0 H3 S4 there gives CX 0x0004 and DX 0x0380.
    std::uint16_t root_cx, root_dx;  // the first root-directory sector
    std::uint16_t boot_cx, boot_dx;  // the first sector of the disk
  };
  // 1.44 MB: root at logical 19 = C0 H1 S2. Hard disk 255x63: the volume
  // at 63 with 1 reserved sector and two FATs of 64, root at 192 = C0 H3 S4.
  Case cases[] = {
      {"floppy", test::MakeFloppy(dir + "/a.img", 1440, "CAPTURE"), 'A', 0x0002, 0x0100, 0x0001,
       0x0000},
      {"hard disk", test::MakeHardDisk(dir + "/c.img", 8), 'C', 0x0004, 0x0380, 0x0001, 0x0080},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.image.AddFile("AB.COM", std::string(800, 'a'));
    auto machine = MachineWith({Mount(c.letter, c.image)});
    Dos& dos = machine->dos();
    PString name;
    name.Append(c.letter).Append(":\\AB.COM");

    // As the byway repair does it: two attribute changes of an open file.
    DiskServiceHandler* previous = dos.GetDiskServiceVector();
    ASSERT_NE(previous, nullptr);
    // The recorder passes calls on to the old handler, so DOS still reaches the image. It is
    // destroyed before the machine, so the old handler has to be back on the vector before the
    // loop body ends.
    test::DiskWriteRecorder capture(previous);
    dos.SetDiskServiceVector(&capture);
    DosReply opened = dos.Open(name, 0x02);
    ASSERT_FALSE(opened.carry);
    EXPECT_FALSE(dos.SetAttributes(name, dos_attr::kReadOnly).carry);
    EXPECT_FALSE(dos.SetAttributes(name, dos_attr::kArchive).carry);
    EXPECT_FALSE(dos.Close(opened.ax).carry);
    dos.SetDiskServiceVector(previous);

    // One sector write for each attribute change; opening and closing the unwritten file adds
    // none.
    ASSERT_EQ(capture.writes.size(), 2u);
    const DiskRegisters& last = capture.writes.back();
    EXPECT_EQ(last.ax, 0x0301);
    EXPECT_EQ(last.cx, c.root_cx);
    EXPECT_EQ(last.dx, c.root_dx);
    const std::vector<std::uint8_t>& sector = capture.data.back();
    auto entry = std::search(sector.begin(), sector.end(), "AB      COM", "AB      COM" + 11);
    ASSERT_NE(entry, sector.end());
    // The attribute byte follows the 11-byte padded name. The last write must carry the second
    // change, not the read-only value before it.
    EXPECT_EQ(entry[11], dos_attr::kArchive);
    // DOS's sector buffer lies in the machine's memory, at ES:BX.
    for (std::uint16_t i = 0; i < 512; ++i) {
      ASSERT_EQ(machine->ReadByte(last.es, static_cast<std::uint16_t>(last.bx + i)), sector[i]);
    }
    // The recorder chained on: the writes reached the image.
    EXPECT_EQ(c.image.Attributes("AB.COM"), "A");
    EXPECT_TRUE(c.image.FsckClean());

    // The machine's BIOS entry goes through the vector as well.
    dos.SetDiskServiceVector(&capture);
    std::uint8_t first[512];
    DiskRegisters read;
    read.ax = 0x0201;
    read.cx = c.boot_cx;
    read.dx = c.boot_dx;
    read.buffer = first;
    int calls_before = capture.calls;
    machine->platform().bios.DiskService(read);
    dos.SetDiskServiceVector(previous);
    EXPECT_FALSE(read.carry);
    EXPECT_EQ(capture.calls, calls_before + 1);
    // C0 H0 S1 is the very start of the image file; on the hard disk that is the partition sector,
    // ahead of the volume at 63.
    std::vector<std::uint8_t> image = c.image.Bytes();
    EXPECT_EQ(0, std::memcmp(first, image.data(), 512));
  }
}

TEST(FatMachine, FullImageWritesFewerBytes) {
  REQUIRE_IMAGE_TOOLS();
  std::string dir = test::ScratchDirectory();
  test::TestImage floppy = test::MakeFloppy(dir + "/a.img", 160, "FULL");
  floppy.AddFile("BIG.DAT", "");
  auto machine = MachineWith({Mount('A', floppy)});
  Dos& dos = machine->dos();
  DosReply opened = dos.Open("A:\\BIG.DAT", 0x02);
  ASSERT_FALSE(opened.carry);
  // The count is 16 bits wide, so a chunk has to stay below 65536. Three chunks make 180000 bytes,
  // more than the whole 163840-byte image, so the loop ends at the third write at the latest.
  std::vector<std::uint8_t> chunk(60000, 0x42);
  std::uint32_t total = 0;
  DosReply written;
  do {
    written = dos.Write(opened.ax, chunk.data(), static_cast<std::uint16_t>(chunk.size()));
    // A full disk is no error here: carry stays clear and AX falls short of the count asked for.
    ASSERT_FALSE(written.carry);
    total += written.ax;
  } while (written.ax == chunk.size());
  EXPECT_LT(written.ax, chunk.size());
  EXPECT_EQ(dos.Write(opened.ax, chunk.data(), 1).ax, 0);
  ASSERT_FALSE(dos.Close(opened.ax).carry);
  EXPECT_TRUE(floppy.FsckClean());
  EXPECT_EQ(floppy.FileContents("BIG.DAT").size(), total);
}

TEST(FatMachine, ProtectedDriveFailsWritesWithWriteProtect) {
  REQUIRE_IMAGE_TOOLS();
  std::string dir = test::ScratchDirectory();
  test::TestImage floppy = test::MakeFloppy(dir + "/a.img", 720, "RO");
  floppy.AddFile("FILE.COM", std::string(600, 'f'));
  std::vector<std::uint8_t> before = floppy.Bytes();
  auto machine = MachineWith({Mount('A', floppy, true)});
  Dos& dos = machine->dos();
  std::uint8_t sector[512] = {};
  EXPECT_FALSE(dos.AbsoluteRead(0, 0, 1, sector).carry);
  DosReply results[] = {dos.Delete("A:\\FILE.COM"), dos.SetAttributes("A:\\FILE.COM", 0),
                        dos.AbsoluteWrite(0, 0, 1, sector)};
  for (const DosReply& r : results) {
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, dos_error::kWriteProtect);
  }
  DiskRegisters write;
  write.ax = 0x0301;
  write.cx = 0x0001;
  write.buffer = sector;
  machine->platform().bios.DiskService(write);
  EXPECT_TRUE(write.carry);
  // The BIOS has its own status codes, returned in AH, where 03h means write-protected.
  EXPECT_EQ(write.ax >> 8, 0x03);
  EXPECT_EQ(floppy.Bytes(), before);
}

TEST(FatMachine, KillBetweenOpenAndCloseLeavesImageAsItWas) {
  REQUIRE_IMAGE_TOOLS();
  std::string dir = test::ScratchDirectory();
  test::TestImage disk = test::MakeHardDisk(dir + "/c.img", 4);
  disk.AddFile("VICTIM.COM", std::string(4000, 'v'));
  std::vector<std::uint8_t> before = disk.Bytes();
  // SIGKILL runs no destructors, so the machine lives in a child process and the parent examines
  // the file afterwards.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto machine = MachineWith({Mount('C', disk)});
    Dos& dos = machine->dos();
    DosReply opened = dos.Open("C:\\VICTIM.COM", 0x02);
    std::vector<std::uint8_t> junk(9000, 'j');
    dos.Write(opened.ax, junk.data(), static_cast<std::uint16_t>(junk.size()));
    // The position is 9000 after the write above, so the empty write sets the length there while
    // the file is still open.
    dos.Write(opened.ax, nullptr, 0);
    ::kill(::getpid(), SIGKILL);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(disk.Bytes(), before);
  EXPECT_TRUE(disk.FsckClean());
}

TEST(FatMachine, EquipmentListCountsDisketteImages) {
  REQUIRE_IMAGE_TOOLS();
  std::string dir = test::ScratchDirectory();
  test::TestImage a = test::MakeFloppy(dir + "/a.img", 360, "A");
  test::TestImage b = test::MakeFloppy(dir + "/b.img", 360, "B");
  test::TestImage c = test::MakeHardDisk(dir + "/c.img", 4);
  struct Case {
    std::vector<DriveMount> drives;
    std::uint16_t word;
  };
  // Bit 0 says diskette drives exist and bits 6 and 7 hold their number less one. One diskette
  // gives 0x20 + 0x01 = 0x21, two give 0x20 + 0x01 + 0x40 = 0x61, and the hard disk adds nothing.
  for (const Case& k : {Case{{Mount('C', c)}, 0x0020}, Case{{Mount('A', a), Mount('C', c)}, 0x0021},
                        Case{{Mount('A', a), Mount('B', b), Mount('C', c)}, 0x0061}}) {
    auto machine = MachineWith(k.drives);
    EXPECT_EQ(machine->platform().bios.EquipmentList(), k.word);
  }
}

}  // namespace
}  // namespace zub::host
