// Single sectors between the disks and the SectorBuffer.
#include "sysareas/sector_access.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/boot_sample_builder.h"
#include "support/machine_harness.h"

namespace zub::test {
namespace {

// Each test gets freshly made disk images, mounted in a new machine, and compares the program's
// sector buffer with sectors read straight from the image files. The images must exist before the
// setup names them as drives. Members are destroyed in reverse order, so the harness goes before
// the disks it mounts.
class SectorAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_IMAGE_TOOLS();
    disks_.MakeIn(ScratchDirectory());
    MachineSetup setup;
    setup.drives = {host::DriveMount{'A', disks_.floppy}, host::DriveMount{'C', disks_.hard_disk},
                    FolderDrive('D')};
    harness_ = std::make_unique<MachineHarness>(Keys{}, setup);
    harness_->PrepareState();
  }

  ProgramState& s() { return harness_->state(); }
  void FillBuffer(std::uint8_t value) { std::fill_n(s().sector_buffer, kSector, value); }
  Bytes Buffer() { return Bytes(s().sector_buffer, s().sector_buffer + kSector); }

  BootDisks disks_;
  std::unique_ptr<MachineHarness> harness_;
};

TEST_F(SectorAccessTest, AHardDiskReadThatFailsClearsOnlyTheFirstTwoBytes) {
  FillBuffer(0x77);
  // Sectors count from 1 here but from 0 in ImageSector, so sector 1 below matches image sector 0.
  EXPECT_FALSE(ReadHardDiskSector(s(), 0));  // there is no sector 0
  Bytes expected(kSector, 0x77);
  expected[0] = expected[1] = 0;
  EXPECT_EQ(Buffer(), expected);
  EXPECT_TRUE(ReadHardDiskSector(s(), 1));
  EXPECT_EQ(Buffer(), ImageSector(disks_.hard_disk, 0));
}

TEST_F(SectorAccessTest, BootSectorTransfersFillThePacketAfresh) {
  // Stale values make any field the read leaves unset show up in the checks below.
  s().disk_packet = AbsoluteDiskPacket{77, 9, nullptr};
  ASSERT_TRUE(ReadBootSector(s(), 0));
  EXPECT_EQ(s().disk_packet.first_sector, 0u);
  EXPECT_EQ(s().disk_packet.count, 1);
  EXPECT_EQ(s().disk_packet.transfer, s().sector_buffer);
  EXPECT_EQ(Buffer(), ImageSector(disks_.floppy, 0));
  // The hard disk's drive is its partition: logical sector 0 is sector 63.
  ASSERT_TRUE(ReadBootSector(s(), 2));
  EXPECT_EQ(Buffer(), ImageSector(disks_.hard_disk, 63));
  // Flipping every bit of one byte guarantees the buffer differs from the disk, so a write that
  // did nothing would fail the comparison.
  s().sector_buffer[100] ^= 0xFF;
  const Bytes changed = Buffer();
  ASSERT_TRUE(WriteBootSector(s(), 2));
  EXPECT_EQ(ImageSector(disks_.hard_disk, 63), changed);
}

TEST_F(SectorAccessTest, AFolderDriveHasNoSectors) {
  FillBuffer(0x55);
  EXPECT_FALSE(ReadBootSector(s(), 3));
  // Unlike the failed hard disk read, this failure leaves even the first two bytes alone.
  EXPECT_EQ(Buffer(), Bytes(kSector, 0x55));
  EXPECT_FALSE(WriteBootSector(s(), 3));
}

TEST_F(SectorAccessTest, KeepPartitionTableJoinsTheBufferedCodeToTheDisksTable) {
  FillBuffer(0x90);
  ASSERT_TRUE(KeepPartitionTable(s()));
  const Bytes disk = ImageSector(disks_.hard_disk, 0);
  Bytes expected(kSector, 0x90);
  // Bytes 446 to 511 come from the disk: four 16-byte partition entries and the two-byte
  // signature. Bytes 0 to 445 stay 0x90.
  std::copy(disk.begin() + 446, disk.end(), expected.begin() + 446);
  EXPECT_EQ(Buffer(), expected);
  EXPECT_EQ(ImageSector(disks_.hard_disk, 0), disk) << "nothing written";
}

}  // namespace
}  // namespace zub::test
