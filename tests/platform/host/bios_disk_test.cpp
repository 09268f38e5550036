// The BIOS disk service over disk images, and how images are recognised.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/host/fat/disk_image.h"
#include "platform/host/host_dos.h"
#include "support/image_builder.h"

namespace zub::host {
namespace {

using test::MakeFloppy;
using test::MakeHardDisk;
using test::ReadHostFile;
using test::WriteHostFile;

// Packs a cylinder and a sector the way the BIOS takes them in CX: the low eight cylinder bits go
// to CH, bits 8 and 9 to the top two bits of CL, and the sector fills the rest. Cylinder 79,
// sector 18 gives 4F12h; cylinder 300 (12Ch), sector 1 gives 2C41h. The sector is not masked, so a
// value above 63 would spill into the cylinder bits.
std::uint16_t Cx(std::uint16_t cylinder, std::uint8_t sector) {
  return static_cast<std::uint16_t>(((cylinder & 0xFF) << 8) | ((cylinder >> 2) & 0xC0) | sector);
}

// Makes one request and returns the registers as the handler left them, carry included. BX keeps
// the default of DiskRegisters, so a request that needs a value there, such as the extensions
// check, has to fill the registers itself.
DiskRegisters Call(MachineDiskService& bios, std::uint16_t ax, std::uint16_t cx, std::uint16_t dx,
                   std::uint8_t* buffer) {
  DiskRegisters r;
  r.ax = ax;
  r.cx = cx;
  r.dx = dx;
  r.buffer = buffer;
  bios.Handle(r);
  return r;
}

// Mount recognises an image file, wraps it in a BiosDisk and attaches that to the service; the
// tests then send register requests through Call and compare the answers with the bytes of the
// file on the host.
class BiosDiskTest : public ::testing::Test {
 protected:
  void Mount(const std::string& path, bool read_only, std::uint8_t number) {
    DiskImage image;
    std::string error;
    ASSERT_TRUE(RecognizeImage(path, read_only, image, error)) << error;
    // The disk is built from the recognised image, so recognition has to succeed first. The number
    // is the BIOS drive number that requests carry in DL: 00h for the first floppy, 80h for the
    // first hard disk.
    disk_ = std::make_unique<BiosDisk>(number, image);
    bios_.Attach(disk_.get());
  }

  // The fixture owns the disk and hands the service a plain pointer to it. Members are destroyed
  // in reverse order, so with the disk declared first the service goes away before the disk it
  // points to.
  std::unique_ptr<BiosDisk> disk_;
  MachineDiskService bios_;
};

TEST_F(BiosDiskTest, FloppyReadsAndWritesByCylinderHeadSector) {
  REQUIRE_IMAGE_TOOLS();
  std::string path = test::ScratchDirectory() + "/a.img";
  MakeFloppy(path, 1440, "FLOPPY");
  // Every sector after the boot sector gets bytes of its own.
  std::vector<std::uint8_t> original = ReadHostFile(path);
  // Starting at 512 leaves the boot sector, and so the disk's parameters, intact. The product i *
  // 7 alone repeats every 256 bytes and would make the sectors equal; adding i / 512 shifts each
  // by one, so sector 1 begins with 01h and sector 54 with 36h.
  for (std::size_t i = 512; i < original.size(); ++i) {
    original[i] = static_cast<std::uint8_t>(i * 7 + i / 512);
  }
  WriteHostFile(path, original);
  Mount(path, false, 0x00);
  EXPECT_EQ(disk_->image().geometry.cylinders, 80);
  EXPECT_EQ(disk_->image().geometry.heads, 2);
  EXPECT_EQ(disk_->image().geometry.sectors_per_track, 18);

  // A whole track of 18 sectors: cylinder 1, head 1 is logical sector 54.
  std::vector<std::uint8_t> track(18 * 512);
  // AX 0212h is function 02h, read, for 12h = 18 sectors; DX 0100h is head 1 of drive 0. With 2
  // heads and 18 sectors per track the start is (1 * 2 + 1) * 18 + 0 = 54.
  DiskRegisters r = Call(bios_, 0x0212, Cx(1, 1), 0x0100, track.data());
  EXPECT_FALSE(r.carry);
  // AH holds the status, 0 for success, and AL the number of sectors transferred, 12h = 18.
  EXPECT_EQ(r.ax, 0x0012);
  EXPECT_EQ(0, std::memcmp(track.data(), original.data() + 54 * 512, track.size()));

  std::vector<std::uint8_t> sector(512, 0xA5);
  // Function 03h writes one sector at the very end of the disk: (79 * 2 + 1) * 18 + 17 = 2879, the
  // last of 2880. An error of one in the address calculation would miss it or run off the image.
  r = Call(bios_, 0x0301, Cx(79, 18), 0x0100, sector.data());
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(r.ax, 0x0001);
  EXPECT_EQ(ReadHostFile(path), original);  // until the commit
  // Sectors written through the service are held back from the host file until Commit, which is
  // why the file still equals the original just before this call.
  EXPECT_TRUE(disk_->Commit());
  std::vector<std::uint8_t> after = ReadHostFile(path);
  std::size_t last = after.size() - 512;
  EXPECT_EQ(0, std::memcmp(after.data() + last, sector.data(), 512));
  // Comparing everything ahead of the last sector shows that the commit changed that one sector
  // and left its neighbours as they were.
  EXPECT_EQ(0, std::memcmp(after.data(), original.data(), last));
}

TEST_F(BiosDiskTest, RefusedCallsSetCarryAndStatus) {
  REQUIRE_IMAGE_TOOLS();
  std::string path = test::ScratchDirectory() + "/a.img";
  MakeFloppy(path, 720, "FLOPPY");
  std::vector<std::uint8_t> before = ReadHostFile(path);
  // The read-only mount is what makes the write case below answer status 03h. A 720 KB disk has 80
  // cylinders, 2 heads and 9 sectors per track, and the cases step just past each of these limits.
  Mount(path, true, 0x00);
  struct Case {
    const char* what;
    std::uint16_t ax, cx, dx;
    std::uint16_t ax_after;
  };
  // The expected AX is the status in AH with AL below it. A refused read or write reports 0
  // sectors in AL, while a refused function leaves AL as it came: 0805h becomes 0105h. The
  // transfer past the end starts at the last sector, (79 * 2 + 1) * 9 + 8 = 1439, and asks for
  // two.
  const Case cases[] = {
      {"second floppy absent", 0x0201, Cx(0, 1), 0x0001, 0x8000},
      {"hard disk absent", 0x0201, Cx(0, 1), 0x0080, 0x8000},
      {"sector 0", 0x0201, Cx(0, 0), 0x0000, 0x0400},
      {"sector past the track", 0x0201, Cx(0, 10), 0x0000, 0x0400},
      {"head past the disk", 0x0201, Cx(0, 1), 0x0200, 0x0400},
      {"cylinder past the disk", 0x0201, Cx(80, 1), 0x0000, 0x0400},
      {"transfer past the end", 0x0202, Cx(79, 9), 0x0100, 0x0400},
      {"write on a protected disk", 0x0301, Cx(0, 1), 0x0000, 0x0300},
      {"reset is not offered", 0x0000, 0, 0x0000, 0x0100},
      {"drive parameters are not offered", 0x0805, 0, 0x0000, 0x0105},
      {"extensions check without its 55AAh", 0x4100, 0, 0x0000, 0x0100},
      {"extended parameters into a buffer of no size", 0x4800, 0, 0x0000, 0x0100},
  };
  for (const Case& c : cases) {
    // The buffer is fresh and zeroed for each case. Its first word is the size that function 48h
    // reads, so that case offers a buffer of 0 bytes; two sectors of room cover the largest
    // transfer asked for.
    std::vector<std::uint8_t> buffer(2 * 512);
    DiskRegisters r = Call(bios_, c.ax, c.cx, c.dx, buffer.data());
    EXPECT_TRUE(r.carry) << c.what;
    EXPECT_EQ(r.ax, c.ax_after) << c.what;
  }
  EXPECT_EQ(ReadHostFile(path), before);
}

// A handler on the vector that answers every call with one status.
class AnsweringHandler final : public DiskServiceHandler {
 public:
  // AL, the sector count of the request, is kept, so a success reads as if everything asked for
  // had been moved. The buffer is not touched: the route is tested on the translation of the
  // status alone.
  void Handle(DiskRegisters& registers) override {
    registers.carry = status != bios_status::kOk;
    registers.ax = static_cast<std::uint16_t>((status << 8) | (registers.ax & 0x00FF));
  }
  std::uint8_t status = bios_status::kOk;
};

TEST(BiosSectorRoute, AnswersWhatTheHandlerOnTheVectorAnswers) {
  REQUIRE_IMAGE_TOOLS();
  std::string path = test::ScratchDirectory() + "/route.img";
  MakeFloppy(path, 720, "ROUTE");
  DiskImage image;
  std::string error;
  ASSERT_TRUE(RecognizeImage(path, false, image, error)) << error;
  BiosDisk disk(0x00, image);
  BiosDiskBus bus;
  bus.Attach(&disk);
  AnsweringHandler handler;
  // The bus is given a function that yields the handler. It returns the same object whenever it is
  // called, so changing handler.status in the loop below is enough to change the next answer.
  bus.SetVectorSource([&handler] { return &handler; });
  BiosSectorRoute route(disk, bus);
  struct Case {
    std::uint8_t status;
    DriveResult result;
  };
  // Write protection is the one failure that keeps a result of its own; the other error statuses
  // here fold into kIoError.
  const Case cases[] = {
      {bios_status::kOk, DriveResult::kOk},
      {bios_status::kWriteProtected, DriveResult::kWriteProtect},
      {bios_status::kSectorNotFound, DriveResult::kIoError},
      {bios_status::kTimeout, DriveResult::kIoError},
      {bios_status::kInvalidFunction, DriveResult::kIoError},
  };
  std::vector<std::uint8_t> sector(kSectorBytes);
  for (const Case& c : cases) {
    handler.status = c.status;
    // The braces turn the status into an int, since a std::uint8_t would be streamed as a
    // character.
    EXPECT_EQ(route.ReadSectors(0, 1, sector.data()), c.result) << int{c.status};
    EXPECT_EQ(route.WriteSectors(0, 1, sector.data()), c.result) << int{c.status};
  }
  // A sector past the disk's geometry never reaches the handler.
  handler.status = bios_status::kOk;
  // The handler would answer success now, so an error shows that the route refused by itself. A
  // 720 KB disk has 1440 sectors, numbered 0 to 1439, which makes 1440 the first one outside.
  EXPECT_EQ(route.ReadSectors(1440, 1, sector.data()), DriveResult::kIoError);
}

TEST_F(BiosDiskTest, HardDiskTakesGeometryFromPartitionTable) {
  REQUIRE_IMAGE_TOOLS();
  std::string path = test::ScratchDirectory() + "/c.img";
  test::TestImage image = MakeHardDisk(path, 8);
  Mount(path, false, 0x80);
  const DiskImage& d = disk_->image();
  EXPECT_EQ(d.kind, DiskKind::kHardDisk);
  EXPECT_EQ(d.volume_start, 63u);
  EXPECT_EQ(d.geometry.heads, 255);  // sfdisk's end address: head 254, sector 63
  EXPECT_EQ(d.geometry.sectors_per_track, 63);
  std::vector<std::uint8_t> file = image.Bytes();
  std::uint8_t sector[512];
  DiskRegisters r = Call(bios_, 0x0201, Cx(0, 1), 0x0080, sector);
  ASSERT_FALSE(r.carry);
  EXPECT_EQ(0, std::memcmp(sector, file.data(), 512));
  // With 63 sectors per track, cylinder 0, head 1, sector 1 is 1 * 63 + 0 = 63, the sector where
  // the partition starts. A wrong sector count in the geometry would read some other sector here.
  r = Call(bios_, 0x0201, Cx(0, 1), 0x0180, sector);  // head 1: the partition's boot sector
  ASSERT_FALSE(r.carry);
  EXPECT_EQ(0, std::memcmp(sector, file.data() + 63 * 512, 512));
}

TEST_F(BiosDiskTest, TheExtensionsGiveTheHardDisksSectorCount) {
  REQUIRE_IMAGE_TOOLS();
  std::string path = test::ScratchDirectory() + "/c.img";
  MakeHardDisk(path, 8);
  Mount(path, false, 0x80);
  // Filled by hand because the check needs 55AAh in BX. The service shows that it knows the
  // extensions by returning the two bytes swapped, AA55h.
  DiskRegisters check;
  check.ax = 0x4100;
  check.bx = 0x55AA;
  check.dx = 0x0080;
  bios_.Handle(check);
  EXPECT_FALSE(check.carry);
  EXPECT_EQ(check.bx, 0xAA55);
  EXPECT_EQ(check.cx & 1, 1) << "the fixed-disk subset, 48h among it";
  // A buffer larger than asked: only the 1Ah bytes are written.
  std::uint8_t buffer[0x20];
  std::memset(buffer, 0xEE, sizeof buffer);
  // The first word tells the service how much room the caller offers, here 1Eh bytes. The answer
  // replaces it with the 1Ah bytes actually returned, and the EEh filling shows where the writing
  // stopped.
  buffer[0] = 0x1E;
  buffer[1] = 0;
  DiskRegisters r = Call(bios_, 0x4800, 0, 0x0080, buffer);
  ASSERT_FALSE(r.carry);
  EXPECT_EQ(r.ax >> 8, 0);
  // The 8 MB image has 8 * 1024 * 1024 / 512 = 16384 = 4000h sectors, stored low byte first. One
  // cylinder is 255 * 63 = 16065 sectors, so the count of cylinders is rounded up to 2.
  const std::uint8_t expected[0x20] = {
      0x1A, 0, 2, 0,                                     // bytes returned, the geometry valid
      2, 0, 0, 0, 255, 0, 0, 0, 63, 0, 0, 0,             // cylinders, heads, sectors per track
      0x00, 0x40, 0, 0, 0, 0, 0, 0,                      // 16384 sectors, 64 bits
      0x00, 0x02,                                        // bytes per sector
      0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + sizeof buffer),
            std::vector<std::uint8_t>(expected, expected + sizeof expected));
}

TEST(DiskImageRecognition, FloppiesByBootSectorOrStandardSize) {
  REQUIRE_IMAGE_TOOLS();
  std::string dir = test::ScratchDirectory();
  struct Case {
    int kilobytes;
    std::uint16_t cylinders, heads, sectors;
  };
  for (Case c :
       {Case{160, 40, 1, 8}, Case{360, 40, 2, 9}, Case{1200, 80, 2, 15}, Case{2880, 80, 2, 36}}) {
    std::string path = dir + "/f" + std::to_string(c.kilobytes) + ".img";
    MakeFloppy(path, c.kilobytes, "F");
    // The order matters: the blanked boot sector is written back to the same file, so the pass
    // that relies on its parameters has to come first.
    for (bool blank_boot : {false, true}) {
      if (blank_boot) {
        std::vector<std::uint8_t> bytes = ReadHostFile(path);
        // Stopping at byte 510 wipes the parameters but keeps the two signature bytes. The
        // geometry then has to come from the file size: 160 KB is 320 sectors, 40 * 1 * 8.
        std::fill(bytes.begin(), bytes.begin() + 510, 0xF6);
        WriteHostFile(path, bytes);
      }
      DiskImage image;
      std::string error;
      ASSERT_TRUE(RecognizeImage(path, false, image, error)) << c.kilobytes << ": " << error;
      EXPECT_EQ(image.kind, DiskKind::kFloppy);
      EXPECT_EQ(image.geometry.cylinders, c.cylinders) << c.kilobytes;
      EXPECT_EQ(image.geometry.heads, c.heads) << c.kilobytes;
      EXPECT_EQ(image.geometry.sectors_per_track, c.sectors) << c.kilobytes;
      EXPECT_EQ(image.volume.total_sectors, c.kilobytes * 2u);
    }
  }
}

TEST(DiskImageRecognition, RefusesWhatIsNoDisk) {
  REQUIRE_IMAGE_TOOLS();
  std::string dir = test::ScratchDirectory();
  std::string truncated = dir + "/truncated.img";
  MakeFloppy(truncated, 1440, "T");
  std::vector<std::uint8_t> bytes = ReadHostFile(truncated);
  // Half of a 1440 KB image is exactly 720 KB, itself a diskette size. The file must still be
  // refused, because its boot sector speaks of 2880 sectors and 1440 are there.
  bytes.resize(bytes.size() / 2);
  WriteHostFile(truncated, bytes);

  std::string noise = dir + "/noise.img";
  // At 100 KB the file has no diskette size, and the pattern puts 01h and 84h at offsets 510 and
  // 511, so there is no boot signature either.
  std::vector<std::uint8_t> random(100 * 1024);
  for (std::size_t i = 0; i < random.size(); ++i)
    random[i] = static_cast<std::uint8_t>(i * 131 + 7);
  WriteHostFile(noise, random);

  std::string short_disk = dir + "/short.img";
  MakeHardDisk(short_disk, 4);
  bytes = ReadHostFile(short_disk);
  bytes.resize(bytes.size() - 4096);
  WriteHostFile(short_disk, bytes);

  struct Case {
    std::string path;
    const char* says;
  };
  // The noise file is listed twice because its one message has to contain both phrases. The last
  // case passes the directory itself, which must fail like an absent file.
  for (const Case& c : {Case{truncated, "truncated"}, Case{noise, "unknown"},
                        Case{noise, "no boot sector parameters and no partition table"},
                        Case{short_disk, "truncated"},
                        Case{dir + "/absent.img", "cannot read"}, Case{dir, "cannot read"}}) {
    DiskImage image;
    std::string error;
    EXPECT_FALSE(RecognizeImage(c.path, false, image, error)) << c.path;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_NE(error.find(c.path), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

// A boot virus may encipher or clear the partition table: the disk is still
// the first hard disk, and its volume is found where a first partition
// conventionally starts (sector 63, 32 or 17); a disk without a FAT volume
// there has none.
TEST(DiskImageRecognition, HardDisksWithoutAUsablePartitionTable) {
  REQUIRE_IMAGE_TOOLS();
  std::string dir = test::ScratchDirectory();
  std::string linux_disk = dir + "/linux.img";
  ASSERT_TRUE(test::MakeDiskWithoutFat(linux_disk, 4));
  struct Case {
    const char* what;
    std::string path;
    std::uint32_t volume_start;  // 0: none
  };
  std::vector<Case> cases = {{"no FAT partition", linux_disk, 0}};
  // Builds a 4 MB disk with its partition at start, lets change damage the bytes and records the
  // expected result. The file name comes from the number of cases so far, so each call gets a new
  // file. Sector 2048 is not among the places searched, hence no volume is expected there.
  auto derived = [&](const char* what, int start, auto change) {
    std::string path = dir + "/" + std::to_string(cases.size()) + ".img";
    MakeHardDisk(path, 4, start);
    std::vector<std::uint8_t> bytes = ReadHostFile(path);
    change(bytes);
    WriteHostFile(path, bytes);
    cases.push_back(Case{what, path, start == 2048 ? 0u : static_cast<std::uint32_t>(start)});
  };
  // The table is four entries of 16 bytes from offset 446 on; clearing 64 bytes leaves the
  // signature at 510. The last variant below clears 66 and so takes the signature too.
  auto clear_table = [](std::vector<std::uint8_t>& b) { std::memset(b.data() + 446, 0, 64); };
  derived("table cleared", 63, clear_table);
  derived("table cleared, partition at 32", 32, clear_table);
  derived("table cleared, partition at 17", 17, clear_table);
  derived("table cleared, partition at 2048", 2048, clear_table);
  derived("table enciphered", 63, [](std::vector<std::uint8_t>& b) {
    for (int i = 446; i < 510; ++i) b[i] ^= 0x5A;
  });
  derived("table and signature cleared", 63,
          [](std::vector<std::uint8_t>& b) { std::memset(b.data() + 446, 0, 66); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiskImage image;
    std::string error;
    ASSERT_TRUE(RecognizeImage(c.path, false, image, error)) << error;
    EXPECT_EQ(image.kind, DiskKind::kHardDisk);
    EXPECT_EQ(image.has_volume, c.volume_start != 0);
    EXPECT_EQ(image.volume_start, c.volume_start);
    EXPECT_GE(image.geometry.sectors_per_track, 1);
  }
}

// A disk that attaches without a volume says what its first sector holds,
// and the mount check names the letter that cannot be read.
TEST(DiskImageRecognition, AHardDiskWithoutAVolumeSaysWhatWasFound) {
  REQUIRE_IMAGE_TOOLS();
  std::string dir = test::ScratchDirectory();
  int status = 0;
  std::string superfloppy = dir + "/superfloppy.img";
  test::RunCommand("mkfs.fat -F 16 -s 1 -C " + test::Quoted(superfloppy) + " 8192 >/dev/null",
                   status);
  ASSERT_EQ(status, 0);
  std::string fat32 = dir + "/fat32.img";
  test::RunCommand("mkfs.fat -F 32 -C " + test::Quoted(fat32) + " 40960 >/dev/null", status);
  ASSERT_EQ(status, 0);
  std::string linux_disk = dir + "/linux.img";
  ASSERT_TRUE(test::MakeDiskWithoutFat(linux_disk, 4));
  // A master boot record whose one partition is FAT32 (type 0Ch).
  std::string fat32_disk = dir + "/fat32disk.img";
  std::vector<std::uint8_t> disk(4 * 1024 * 1024);
  // The one entry starts at 446: its type is at +4, the first sector at +8 and the length at +12,
  // both low byte first. Byte +13 is therefore worth 1Fh * 256 = 7936 sectors, and 63 + 7936 =
  // 7999 stays inside the 8192 sectors of the file.
  disk[446 + 4] = 0x0C;
  disk[446 + 8] = 63;     // starts at sector 63
  disk[446 + 13] = 0x1F;  // and is 1F00h = 7936 sectors long
  disk[510] = 0x55;
  disk[511] = 0xAA;
  WriteHostFile(fat32_disk, disk);
  std::string blank = dir + "/blank.img";
  WriteHostFile(blank, std::vector<std::uint8_t>(4 * 1024 * 1024));

  struct Case {
    std::string path;
    const char* says;
  };
  const Case cases[] = {
      {superfloppy, "a FAT volume of 8192 KB without a partition table: larger than a 2.88 MB "
                    "diskette, and a hard disk needs a master boot record"},
      {fat32, "a FAT32 volume, which DOS of this era cannot read"},
      {fat32_disk, "partition 1 is FAT32 (type 0Ch), which DOS of this era cannot read"},
      {linux_disk, "no FAT12/FAT16 partition in the master boot record"},
      {blank, "no boot sector parameters and no partition table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    DiskImage image;
    std::string error;
    // Recognition succeeds although there is no volume to mount; the reason is carried in
    // no_volume, not in the error.
    ASSERT_TRUE(RecognizeImage(c.path, false, image, error)) << error;
    EXPECT_FALSE(image.has_volume);
    EXPECT_EQ(image.no_volume, c.says);
    std::vector<std::string> unreadable;
    // The empty result means the mount is accepted. The drive is reported through the second list
    // instead, with its letter, path and the same reason.
    EXPECT_EQ(CheckDriveMounts({DriveMount{'C', c.path, false, nullptr}}, &unreadable), "");
    EXPECT_EQ(unreadable, std::vector<std::string>{"C: cannot be read: " + c.path + ": " + c.says});
  }
}

}  // namespace
}  // namespace zub::host
