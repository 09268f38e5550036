// Single sectors between the disks and the SectorBuffer.
#include "sysareas/sector_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/byte_order.h"
#include "support/boot_sample_builder.h"
#include "support/machine_harness.h"

namespace zub::test {
namespace {

// Checks the helpers that move single sectors between disk images and the program's sector buffer,
// and what the buffer holds when a transfer fails. SetUp builds the images, mounts them and
// prepares the program state that the tests reach through s(). Most tests fill the buffer with a
// known byte or change it, call a helper, and compare the result with sectors read straight from
// the image files. The last one puts its own disk service in front of the machine's to vary the
// BIOS answers.
class SectorAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_IMAGE_TOOLS();
    disks_.MakeIn(ScratchDirectory());
    MachineSetup setup;
    // The helpers number drives from 0, so these are 0 for A, 2 for C and 3 for D. The mounts take
    // their paths from disks_, which is why the images are made first.
    setup.drives = {host::DriveMount{'A', disks_.floppy}, host::DriveMount{'C', disks_.hard_disk},
                    FolderDrive('D')};
    harness_ = std::make_unique<MachineHarness>(Keys{}, setup);
    harness_->PrepareState();
  }

  ProgramState& s() { return harness_->state(); }
  void FillBuffer(std::uint8_t value) { std::fill_n(s().sector_buffer, kSector, value); }
  // Returns a copy, so a result kept by a test does not follow later changes to the buffer.
  Bytes Buffer() { return Bytes(s().sector_buffer, s().sector_buffer + kSector); }

  BootDisks disks_;
  std::unique_ptr<MachineHarness> harness_;
};

TEST_F(SectorAccessTest, AHardDiskReadThatFailsClearsOnlyTheFirstTwoBytes) {
  FillBuffer(0x77);
  EXPECT_FALSE(ReadHardDiskSector(s(), 0));  // there is no sector 0
  Bytes expected(kSector, 0x77);
  // Only the first word is zeroed by the failed read; every later byte must still be 77h.
  expected[0] = expected[1] = 0;
  EXPECT_EQ(Buffer(), expected);
  EXPECT_TRUE(ReadHardDiskSector(s(), 1));
  // BIOS sectors count from 1 and image sectors from 0, so sector 1 is the start of the image.
  EXPECT_EQ(Buffer(), ImageSector(disks_.hard_disk, 0));
}

TEST_F(SectorAccessTest, BootSectorTransfersFillThePacketAfresh) {
  // Stale values in every field, so a field that the read failed to set would show.
  s().disk_packet = AbsoluteDiskPacket{77, 9, nullptr};
  ASSERT_TRUE(ReadBootSector(s(), 0));
  EXPECT_EQ(s().disk_packet.first_sector, 0u);
  EXPECT_EQ(s().disk_packet.count, 1);
  EXPECT_EQ(s().disk_packet.transfer, s().sector_buffer);
  EXPECT_EQ(Buffer(), ImageSector(disks_.floppy, 0));
  // The hard disk's drive is its partition: logical sector 0 is sector 63.
  ASSERT_TRUE(ReadBootSector(s(), 2));
  EXPECT_EQ(Buffer(), ImageSector(disks_.hard_disk, 63));
  // Makes the buffer differ from the disk; without it, a write that did nothing would pass the
  // comparison below.
  s().sector_buffer[100] ^= 0xFF;
  const Bytes changed = Buffer();
  ASSERT_TRUE(WriteBootSector(s(), 2));
  EXPECT_EQ(ImageSector(disks_.hard_disk, 63), changed);
}

TEST_F(SectorAccessTest, AFolderDriveHasNoSectors) {
  FillBuffer(0x55);
  EXPECT_FALSE(ReadBootSector(s(), 3));
  // Unlike a failed hard disk read, this one leaves the whole buffer as it was.
  EXPECT_EQ(Buffer(), Bytes(kSector, 0x55));
  EXPECT_FALSE(WriteBootSector(s(), 3));
}

TEST_F(SectorAccessTest, KeepPartitionTableJoinsTheBufferedCodeToTheDisksTable) {
  FillBuffer(0x90);
  ASSERT_TRUE(KeepPartitionTable(s()));
  const Bytes disk = ImageSector(disks_.hard_disk, 0);
  Bytes expected(kSector, 0x90);
  // Bytes 0 to 445 stay the buffered code. From 446 on come the four 16-byte partition entries and
  // the two signature bytes at 510, all from the disk.
  std::copy(disk.begin() + 446, disk.end(), expected.begin() + 446);
  EXPECT_EQ(Buffer(), expected);
  EXPECT_EQ(ImageSector(disks_.hard_disk, 0), disk) << "nothing written";
}

// The extensions of a BIOS as a case answers them: 41h's carry, BX and
// subset, and 48h's carry, bytes returned and 64-bit sector count; other
// calls go on to the machine's BIOS.
struct ExtensionsAnswer {
  const char* what;
  bool check_fails;
  std::uint16_t check_bx;
  // Bit 0 stands for the fixed-disk calls: 1 and 7 have it, 4 does not.
  std::uint16_t subset;
  bool parameters_fail;
  // The sector count takes bytes 10h to 17h of the answer, so 1Ah covers it while 0Ch ends before
  // it begins.
  std::uint16_t bytes_returned;
  std::uint64_t sectors;
  std::uint32_t count;  // what HardDiskSectorCount gives
};

class AnsweringExtensions final : public DiskServiceHandler {
 public:
  void Handle(DiskRegisters& registers) override {
    const int function = registers.ax >> 8;
    if (function == 0x41) {
      registers.carry = answer.check_fails;
      registers.bx = answer.check_bx;
      registers.cx = answer.subset;
    } else if (function == 0x48) {
      // Read before the next statement writes the returned size over the same word.
      asked = zub::Word(registers.buffer);
      zub::PutWord(registers.buffer, answer.bytes_returned);
      // The 64-bit count is stored as two halves, the low one first.
      PutDoubleWord(registers.buffer + 0x10, static_cast<std::uint32_t>(answer.sectors));
      PutDoubleWord(registers.buffer + 0x14, static_cast<std::uint32_t>(answer.sectors >> 32));
      registers.carry = answer.parameters_fail;
    } else {
      // Returns at once, so that the AX set by the previous handler is not overwritten below.
      return previous->Handle(registers);
    }
    registers.ax = registers.carry ? 0x0100 : 0x0000;
  }
  ExtensionsAnswer answer{};
  DiskServiceHandler* previous = nullptr;
  std::uint16_t asked = 0;  // the buffer size 48h was given
};

TEST_F(SectorAccessTest, TheHardDisksSectorCountIsTakenOnlyFromASoundExtendedAnswer) {
  EXPECT_EQ(HardDiskSectorCount(s()), std::filesystem::file_size(disks_.hard_disk) / kSector)
      << "the machine's own BIOS";
  const std::uint32_t unknown = kSectorsUnknown;
  // The count is accepted only if every step holds. In the last case the low half of 100000000h is
  // 0, so the high half has to be looked at to see that the count is too large.
  const ExtensionsAnswer cases[] = {
      {"a count", false, 0xAA55, 1, false, 0x1A, 123456, 123456},
      {"the largest 32-bit count", false, 0xAA55, 7, false, 0x1E, 0xFFFFFFFE, 0xFFFFFFFE},
      {"no extensions", true, 0x55AA, 0, false, 0x1A, 123456, unknown},
      {"41h answered without AA55h", false, 0x55AA, 1, false, 0x1A, 123456, unknown},
      {"no fixed-disk subset", false, 0xAA55, 4, false, 0x1A, 123456, unknown},
      {"48h fails", false, 0xAA55, 1, true, 0x1A, 123456, unknown},
      {"48h returns no count", false, 0xAA55, 1, false, 0x0C, 123456, unknown},
      {"a count of none", false, 0xAA55, 1, false, 0x1A, 0, unknown},
      {"a count past 32 bits", false, 0xAA55, 1, false, 0x1A, 0x100000000, unknown},
  };
  AnsweringExtensions bios;
  bios.previous = s().p.dos.GetDiskServiceVector();
  s().p.dos.SetDiskServiceVector(&bios);
  for (const ExtensionsAnswer& c : cases) {
    SCOPED_TRACE(c.what);
    bios.answer = c;
    // Cleared for each case, so a size left by an earlier one cannot satisfy the check below.
    bios.asked = 0;
    EXPECT_EQ(HardDiskSectorCount(s()), c.count);
    // 48h is expected only after a sound answer to 41h, so the buffer size is checked for those
    // cases alone.
    if (!c.check_fails && c.check_bx == 0xAA55 && (c.subset & 1) != 0) {
      EXPECT_GE(bios.asked, 0x1A);
    }
  }
  // The handler is local to this test while the machine lives on in the fixture, so the old vector
  // is put back before the handler goes.
  s().p.dos.SetDiskServiceVector(bios.previous);
}

}  // namespace
}  // namespace zub::test
