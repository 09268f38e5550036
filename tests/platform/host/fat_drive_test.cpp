// Image drives: files committed at close, the faults of a real disk and the
// absolute sectors.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/host/dos_drive.h"
#include "platform/host/drive_factory.h"
#include "platform/host/fat/disk_image.h"
#include "platform/host/fat/image_drive.h"
#include "support/image_builder.h"

namespace zub::host {
namespace {

// The pointer leads into the string's own storage and carries no length, so callers pass the count
// themselves. A literal argument makes a temporary that lives until the end of the full
// expression: long enough for a WriteAt call, too short for a pointer kept in a variable.
const std::uint8_t* Bytes(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

// Mounts an image as a drive on a BIOS disk bus of its own, so a test can reach the same image
// through the drive's calls or through the bus.
struct MountedDrive {
  MountedDrive(const test::TestImage& image, char letter, bool read_only = false) {
    DriveMount mount;
    mount.letter = letter;
    mount.source = image.path;
    mount.read_only = read_only;
    // The mount gets the address of a member, so the object has to stay where it was constructed
    // for as long as the drive may use the bus.
    mount.bios = &bus;
    std::string error;
    drive = OpenImageDrive(mount, error);
    // GoogleTest's fatal assertions return from the function and cannot be used in a constructor,
    // so a failed mount is recorded here together with the reason in error.
    EXPECT_NE(drive, nullptr) << error;
  }
  std::unique_ptr<DriveFile> Open(const DosPath& path, bool for_writing) {
    std::unique_ptr<DriveFile> file;
    EXPECT_EQ(drive->Open(path, for_writing, file), DriveResult::kOk);
    return file;
  }

  // Declared before the drive on purpose: members are destroyed in reverse order, so the drive
  // goes first and the bus it was given is still there while it does.
  BiosDiskBus bus;
  std::unique_ptr<DosDrive> drive;
};

TEST(FatDrive, WrittenFileReachesTheImageOnlyAtClose) {
  REQUIRE_IMAGE_TOOLS();
  test::TestImage image = test::MakeFloppy(test::ScratchDirectory() + "/a.img", 720, "DRIVE");
  image.AddFile("PROG.COM", std::string(3000, 'p'));
  std::vector<std::uint8_t> before = image.Bytes();
  MountedDrive a(image, 'A');

  // First round: a write followed by Close(false) is thrown away, and the image stays the same
  // byte for byte.
  std::unique_ptr<DriveFile> dropped = a.Open({"PROG.COM"}, true);
  ASSERT_EQ(dropped->WriteAt(0, Bytes("dropped"), 7), DriveResult::kOk);
  EXPECT_EQ(dropped->Close(false), DriveResult::kOk);
  EXPECT_EQ(image.Bytes(), before);

  std::unique_ptr<DriveFile> file = a.Open({"PROG.COM"}, true);
  // The file holds 3000 bytes, so writing at 5000 leaves 3000 to 4999 as the gap and makes the
  // size 5004. The resize to 5002 then cuts "tail" down to "ta".
  ASSERT_EQ(file->WriteAt(5000, Bytes("tail"), 4), DriveResult::kOk);  // a gap of zeros
  ASSERT_EQ(file->Resize(5002), DriveResult::kOk);
  std::uint8_t read[3] = {};
  std::uint32_t got = 0;
  // Three bytes from 4999 take in the last zero of the gap and the "ta" after it. The handle sees
  // its own pending changes although the image does not have them yet.
  ASSERT_EQ(file->ReadAt(4999, read, 3, got), DriveResult::kOk);
  EXPECT_EQ(got, 3u);
  // The explicit length is needed because the expected text starts with a zero byte; without it
  // the string would come out empty.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(read), 3), std::string("\0ta", 3));
  EXPECT_EQ(image.Bytes(), before);
  ASSERT_EQ(file->Close(true), DriveResult::kOk);

  std::string report;
  EXPECT_TRUE(image.FsckClean(&report)) << report;
  EXPECT_EQ(image.FileContents("PROG.COM"),
            std::string(3000, 'p') + std::string(2000, '\0') + "ta");
  EXPECT_EQ(image.Attributes("PROG.COM"), "A");
}

// A write too big for the disk is cut short, not refused: kDiskFull comes back, the part that
// fitted stays in the file, and Size() is how the caller learns how much that was.
TEST(FatDrive, FullDiskTakesWhatFitsAndStaysConsistent) {
  REQUIRE_IMAGE_TOOLS();
  test::TestImage image = test::MakeFloppy(test::ScratchDirectory() + "/a.img", 160, "FULL");
  image.AddFile("SMALL.TXT", "x");
  MountedDrive a(image, 'A');
  // 204800 bytes against a floppy of 163840 in all, so the write cannot fit whatever the file
  // system itself takes up.
  std::string huge(200 * 1024, 'h');
  std::unique_ptr<DriveFile> file = a.Open({"SMALL.TXT"}, true);
  EXPECT_EQ(file->WriteAt(0, Bytes(huge), static_cast<std::uint32_t>(huge.size())),
            DriveResult::kDiskFull);
  std::uint32_t fitted = file->Size();
  // The lower bound shows that a large part was kept; the upper one holds because the boot sector,
  // FATs and root directory use some of the 160 KB.
  EXPECT_GT(fitted, 100u * 1024);
  EXPECT_LT(fitted, 160u * 1024);
  EXPECT_EQ(file->WriteAt(fitted, Bytes("more"), 4), DriveResult::kDiskFull);
  EXPECT_EQ(file->Size(), fitted);
  // The earlier kDiskFull does not spoil the handle: closing with commit succeeds and stores
  // exactly the fitted prefix.
  ASSERT_EQ(file->Close(true), DriveResult::kOk);
  EXPECT_TRUE(image.FsckClean());
  EXPECT_EQ(image.FileContents("SMALL.TXT"), huge.substr(0, fitted));
}

TEST(FatDrive, ProtectedImageIsNeverWritten) {
  REQUIRE_IMAGE_TOOLS();
  test::TestImage image = test::MakeFloppy(test::ScratchDirectory() + "/a.img", 360, "RO");
  image.AddFile("FILE.EXE", "MZ....");
  std::vector<std::uint8_t> before = image.Bytes();
  MountedDrive a(image, 'A', true);
  EXPECT_TRUE(a.drive->WriteProtected());
  std::uint8_t sector[512] = {};
  // Calls that act on the image directly are refused at once, unlike the file write below.
  EXPECT_EQ(a.drive->WriteSectors(0, 1, sector), DriveResult::kWriteProtect);
  EXPECT_EQ(a.drive->SetAttributes({"FILE.EXE"}, 0), DriveResult::kWriteProtect);
  EXPECT_EQ(a.drive->Delete({"FILE.EXE"}), DriveResult::kWriteProtect);
  std::unique_ptr<DriveFile> file = a.Open({"FILE.EXE"}, true);
  // Opening for writing and WriteAt both succeed on a protected image because the data is only
  // held by the handle. The refusal comes at Close(true), so a caller that ignores the result of
  // Close misses it.
  ASSERT_EQ(file->WriteAt(0, Bytes("ZM"), 2), DriveResult::kOk);
  EXPECT_EQ(file->Close(true), DriveResult::kWriteProtect);
  EXPECT_EQ(image.Bytes(), before);
}

TEST(FatDrive, VanishedImageIsAnIoError) {
  REQUIRE_IMAGE_TOOLS();
  test::TestImage image = test::MakeFloppy(test::ScratchDirectory() + "/a.img", 360, "GONE");
  image.AddFile("FILE.COM", "data");
  MountedDrive a(image, 'A');
  // Opened before the image is removed. On POSIX a descriptor already open would go on reading a
  // deleted file, so the kIoError expected below requires the drive to notice that the path is
  // gone.
  std::unique_ptr<DriveFile> file = a.Open({"FILE.COM"}, true);
  std::filesystem::remove(image.path);
  std::shared_ptr<const DirectoryListing> listing;
  EXPECT_EQ(a.drive->List({}, listing), DriveResult::kIoError);
  std::uint8_t byte = 0;
  std::uint32_t got = 0;
  EXPECT_EQ(file->ReadAt(0, &byte, 1, got), DriveResult::kIoError);
  EXPECT_EQ(a.drive->WriteSectors(0, 1, std::vector<std::uint8_t>(512).data()),
            DriveResult::kIoError);
  EXPECT_FALSE(std::filesystem::exists(image.path));  // never made again
}

// The image file changes only by a whole new file taking its place: reads
// copy nothing, a floppy's change lasts at the close that ends it, a hard
// disk's at the disk reset, and the image keeps its mode.
TEST(FatDrive, ImagesChangeByAWholeNewFileAtEachCommit) {
  REQUIRE_IMAGE_TOOLS();
  namespace fs = std::filesystem;
  const std::string dir = test::ScratchDirectory();
  struct Case {
    test::TestImage image;
    char letter;
    // Whether the image file already differs after Close(true), or only after Commit().
    bool lasts_at_close;
  };
  for (const Case& c : {Case{test::MakeFloppy(dir + "/a.img", 720, "COW"), 'A', true},
                        Case{test::MakeHardDisk(dir + "/c.img", 4), 'C', false}}) {
    SCOPED_TRACE(c.image.path);
    c.image.AddFile("PROG.COM", "original");
    // Mode 0640 differs from the 0644 a new file gets under the common umask 022, so a replacement
    // that failed to copy the mode would show in the comparison at the end.
    fs::permissions(c.image.path, fs::perms::owner_read | fs::perms::owner_write |
                                      fs::perms::group_read);
    const std::string working = ImageStore::WorkingCopyOf(c.image.path);
    const std::vector<std::uint8_t> before = c.image.Bytes();
    struct stat original {};
    ASSERT_EQ(::stat(c.image.path.c_str(), &original), 0);
    MountedDrive drive(c.image, c.letter);
    std::unique_ptr<DriveFile> file = drive.Open(DosPath{"PROG.COM"}, true);
    char read[8];
    std::uint32_t got = 0;
    ASSERT_EQ(file->ReadAt(0, reinterpret_cast<std::uint8_t*>(read), 8, got), DriveResult::kOk);
    EXPECT_FALSE(fs::exists(working));  // nothing copied for reading
    ASSERT_EQ(file->WriteAt(0, Bytes("cleaned!"), 8), DriveResult::kOk);
    ASSERT_EQ(file->Close(true), DriveResult::kOk);
    // One line covers both cases: the floppy's bytes must have changed by now, and the hard disk's
    // must still equal the old ones.
    EXPECT_EQ(c.image.Bytes() != before, c.lasts_at_close);
    EXPECT_FALSE(fs::exists(working));  // nameless until it takes the image's place
    drive.drive->Commit();
    EXPECT_FALSE(fs::exists(working));
    EXPECT_EQ(c.image.FileContents("PROG.COM"), "cleaned!");
    struct stat now {};
    ASSERT_EQ(::stat(c.image.path.c_str(), &now), 0);
    // The replacement is created while the old file still holds its inode, so the two numbers
    // cannot coincide by reuse.
    EXPECT_NE(now.st_ino, original.st_ino);  // renamed into place, never written over
    EXPECT_EQ(now.st_mode, original.st_mode);
  }
}

// A drive mounted through a link to an image changes the image and keeps
// the link.
TEST(FatDrive, ACommitThroughALinkReplacesTheImageItLeadsTo) {
  REQUIRE_IMAGE_TOOLS();
  namespace fs = std::filesystem;
  const std::string dir = test::ScratchDirectory();
  test::TestImage image = test::MakeFloppy(dir + "/a.img", 720, "LINKED");
  image.AddFile("PROG.COM", "original");
  // The link's target is relative, so it is resolved from the link's own folder and not from the
  // working directory of the test.
  fs::create_symlink("a.img", dir + "/link.img");
  {
    MountedDrive drive(test::TestImage{dir + "/link.img", 0}, 'A');
    std::unique_ptr<DriveFile> file = drive.Open(DosPath{"PROG.COM"}, true);
    ASSERT_EQ(file->WriteAt(0, Bytes("cleaned!"), 8), DriveResult::kOk);
    ASSERT_EQ(file->Close(true), DriveResult::kOk);
  }
  // Both checks are needed. A rename onto the link's own path would turn the link into a regular
  // file and leave a.img with its old contents.
  EXPECT_TRUE(fs::is_symlink(dir + "/link.img"));
  EXPECT_EQ(image.FileContents("PROG.COM"), "cleaned!");
}

// A working copy a killed run left beside an image is removed at the next
// mount that may write the image, and a folder drive never shows it.
// A working copy a killed run left carries the mark of a temporary file:
// it is never shown and goes at the next writable mount. A user's file of
// the same name without the mark is a file like any other.
TEST(FatDrive, AKilledRunsWorkingCopyGoesAtTheNextMountAUsersFileStays) {
  REQUIRE_IMAGE_TOOLS();
  for (const bool marked : {true, false}) {
    SCOPED_TRACE(marked ? "marked" : "not marked");
    const std::string dir = test::ScratchDirectory();
    test::TestImage image = test::MakeFloppy(dir + "/a.img", 720, "LEFT");
    image.AddFile("PROG.COM", "original");
    const std::string working = ImageStore::WorkingCopyOf(image.path);
    const std::vector<std::uint8_t> left = image.Bytes();
    test::WriteHostFile(working, left);
    // The marked case runs first, and the skip ends the whole test, so without extended attributes
    // the unmarked case does not run either.
    if (marked && !test::MarkAsLeftover(working)) GTEST_SKIP() << "no extended attributes";
    {  // a folder drive over the image's folder
      DriveMount folder{'D', dir, true};
      std::string error;
      std::unique_ptr<DosDrive> drive = OpenDrive(folder, error);
      ASSERT_NE(drive, nullptr) << error;
      std::shared_ptr<const DirectoryListing> listing;
      ASSERT_EQ(drive->List(DosPath(), listing), DriveResult::kOk);
      ASSERT_EQ(listing->EntryCount(), marked ? 1u : 2u);
      // With the mark there is one entry, and the first comparison decides before EntryAt(1) is
      // evaluated. With two entries their order is left open.
      EXPECT_TRUE(listing->EntryAt(0).name == "A.IMG" || listing->EntryAt(1).name == "A.IMG");
    }
    { MountedDrive read_only(image, 'A', true); }
    EXPECT_TRUE(std::filesystem::exists(working));  // a read-only mount touches nothing
    {
      MountedDrive writable(image, 'A');
      // Mounting alone removes the marked copy; no write or commit is needed for that.
      EXPECT_EQ(std::filesystem::exists(working), !marked);
      // The next commit passes a user's file of that name by.
      std::unique_ptr<DriveFile> file = writable.Open(DosPath{"PROG.COM"}, true);
      ASSERT_EQ(file->WriteAt(0, Bytes("cleaned!"), 8), DriveResult::kOk);
      ASSERT_EQ(file->Close(true), DriveResult::kOk);
    }
    EXPECT_EQ(image.FileContents("PROG.COM"), "cleaned!");
    if (!marked) {
      EXPECT_EQ(test::ReadHostFile(working), left);
    }
    // Counts what is in the folder under any name, so a temporary file left by the commit would be
    // caught too: the image alone, or the image and the user's file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()),
              marked ? 1 : 2);
  }
}

// A sparse image stays sparse: the working copy keeps its holes.
TEST(FatDrive, CleaningAFileInASparseImageKeepsItSparse) {
  REQUIRE_IMAGE_TOOLS();
  const std::string dir = test::ScratchDirectory();
  test::TestImage image = test::MakeHardDisk(dir + "/c.img", 1024, 63, 64);
  image.AddFile("PROG.COM", std::string(5000, 'p'));
  struct stat before {};
  ASSERT_EQ(::stat(image.path.c_str(), &before), 0);
  // st_blocks counts units of 512 bytes, so this asks for less than 4 MiB really allocated. If the
  // image were not sparse to begin with, the comparison below would prove nothing.
  ASSERT_LT(before.st_blocks * 512, 4 << 20) << "the tools made no sparse image";
  {
    MountedDrive drive(image, 'C');
    std::unique_ptr<DriveFile> file = drive.Open(DosPath{"PROG.COM"}, true);
    ASSERT_EQ(file->WriteAt(0, Bytes("cleaned!"), 8), DriveResult::kOk);
    ASSERT_EQ(file->Resize(3000), DriveResult::kOk);
    ASSERT_EQ(file->Close(true), DriveResult::kOk);
    // A hard disk's changes reach the image file at this call, so it has to come before the second
    // stat.
    drive.drive->Commit();
  }
  struct stat after {};
  ASSERT_EQ(::stat(image.path.c_str(), &after), 0);
  EXPECT_EQ(after.st_size, before.st_size);
  // The allowance is 128 blocks of 512 bytes, or 64 KiB; a copy that filled in the holes would go
  // far beyond it.
  EXPECT_LE(after.st_blocks, before.st_blocks + 2 * 64);  // a cluster or two more at most
  // The resize leaves 3000 bytes: the 8 new ones and 2992 of the old.
  EXPECT_EQ(image.FileContents("PROG.COM"), "cleaned!" + std::string(2992, 'p'));
}

TEST(FatDrive, AbsoluteSectorsCountFromTheBootSector) {
  REQUIRE_IMAGE_TOOLS();
  std::string dir = test::ScratchDirectory();
  struct Case {
    test::TestImage image;
    char letter;
  };
  for (const Case& c : {Case{test::MakeFloppy(dir + "/a.img", 720, "ABS"), 'B'},
                        Case{test::MakeHardDisk(dir + "/c.img", 8), 'C'}}) {
    MountedDrive drive(c.image, c.letter);
    std::vector<std::uint8_t> file = c.image.Bytes();
    std::uint8_t sector[512];
    ASSERT_EQ(drive.drive->ReadSectors(0, 1, sector), DriveResult::kOk);
    // Sector 0 is the volume's boot sector, which lies at image.offset in the file, and not the
    // first sector of a partitioned disk.
    EXPECT_EQ(0, std::memcmp(sector, file.data() + c.image.offset, 512));
    // Flipping the bits guarantees a byte that differs from the one on the disk, so a lost write
    // would fail the second comparison. On FAT12 and FAT16 offset 0x3E is the first byte after the
    // parameter block, so the volume still mounts.
    sector[0x3E] ^= 0xFF;  // boot code, not the parameters
    ASSERT_EQ(drive.drive->WriteSectors(0, 1, sector), DriveResult::kOk);
    file = c.image.Bytes();
    // Read back with neither a close nor a Commit in between: sector writes reach the image at
    // once, on the hard disk as well.
    EXPECT_EQ(0, std::memcmp(sector, file.data() + c.image.offset, 512));
    std::vector<std::uint8_t> two(1024);
    EXPECT_EQ(drive.drive->ReadSectors(1'000'000, 1, two.data()), DriveResult::kIoError);
  }
}

// The drive keeps the image open and its tables and directories in memory:
// after a commit put a new image file in place it reads that one, and a
// directory sector a program wrote through the BIOS shows at the next look.
TEST(FatDrive, ReadsFollowTheCommittedImageAndSectorsTheBiosWrote) {
  REQUIRE_IMAGE_TOOLS();
  std::string dir = test::ScratchDirectory();
  struct Case {
    test::TestImage image;
    char letter;
    // The BIOS drive number: 0x00 is the first floppy drive and 0x80 the first hard disk.
    std::uint8_t number;
  };
  for (const Case& c : {Case{test::MakeFloppy(dir + "/a.img", 720, "KEPT"), 'A', 0x00},
                        Case{test::MakeHardDisk(dir + "/c.img", 8), 'C', 0x80}}) {
    SCOPED_TRACE(c.image.path);
    c.image.AddFile("PROG.COM", std::string(3000, 'p'));
    MountedDrive drive(c.image, c.letter);
    auto names = [&drive] {
      std::shared_ptr<const DirectoryListing> listing;
      EXPECT_EQ(drive.drive->List({}, listing), DriveResult::kOk);
      std::vector<std::string> out;
      // A failed List leaves the pointer null; the loop then runs zero times and the failure is
      // already recorded.
      for (std::size_t i = 0; listing != nullptr && i < listing->EntryCount(); ++i) {
        const DosDirEntry& entry = listing->EntryAt(i);
        // The volume label is itself an entry in the root directory, so it is left out to compare
        // file names only.
        if ((entry.attribute & dos_attr::kVolumeLabel) == 0) out.push_back(entry.name);
      }
      return out;
    };
    // Opens the file anew at each call, so the result reflects what the drive knows now and not
    // what an older handle kept.
    auto head = [&drive](const char* name) {
      std::unique_ptr<DriveFile> file = drive.Open(DosPath{name}, false);
      char read[8] = {};
      std::uint32_t got = 0;
      EXPECT_EQ(file->ReadAt(0, reinterpret_cast<std::uint8_t*>(read), 8, got), DriveResult::kOk);
      return std::string(read, got);
    };
    // These first looks also make the drive read its tables and directory before anything changes;
    // without them the later checks could not catch stale data.
    ASSERT_EQ(names(), std::vector<std::string>{"PROG.COM"});
    ASSERT_EQ(head("PROG.COM"), "pppppppp");

    std::unique_ptr<DriveFile> file = drive.Open(DosPath{"PROG.COM"}, true);
    ASSERT_EQ(file->WriteAt(0, Bytes("cleaned!"), 8), DriveResult::kOk);
    ASSERT_EQ(file->Close(true), DriveResult::kOk);
    drive.drive->Commit();
    EXPECT_EQ(head("PROG.COM"), "cleaned!");

    // The root directory sector holding the entry, renamed through the BIOS.
    std::uint8_t sector[512];
    std::uint32_t at = 0;
    const char* entry = nullptr;
    // The increment runs once more after the hit, before the condition stops the loop. An entry
    // found in sector 7 leaves at as 8, which is why the write below uses at - 1.
    for (; at < 200 && entry == nullptr; ++at) {
      ASSERT_EQ(drive.drive->ReadSectors(at, 1, sector), DriveResult::kOk);
      auto* end = sector + 512;
      auto* found = std::search(sector, end, "PROG    COM", "PROG    COM" + 11);
      if (found != end) entry = reinterpret_cast<const char*>(found);
    }
    ASSERT_NE(entry, nullptr);
    // The pointer leads into sector, which still holds the sector just found, so this edits the
    // buffer that is written back. Exactly 11 bytes are copied, the padded name and extension
    // without the terminating zero, and the attribute, start cluster and size behind them stay.
    std::memcpy(const_cast<char*>(entry), "NEW     COM", 11);
    const BiosDisk* disk = drive.bus.service().Disk(c.number);
    ASSERT_NE(disk, nullptr);
    DiskRegisters write;
    std::uint8_t head_number = 0;
    // The BIOS counts from the start of the disk and the drive from the start of the volume, hence
    // volume_start is added. The call fills the cylinder and sector into cx and gives the head
    // separately.
    ASSERT_TRUE(disk->ToChs(disk->image().volume_start + at - 1, write.cx, head_number));
    // AH 03 is the BIOS function that writes sectors, and AL 01 asks for one.
    write.ax = 0x0301;
    // The head goes in DH and the drive in DL: head 1 on the hard disk gives 0x0180.
    write.dx = static_cast<std::uint16_t>((head_number << 8) | c.number);
    write.buffer = sector;
    // The write goes to the bus and not through the drive object, so the drive has to find out by
    // itself that its directory in memory is out of date.
    drive.bus.Vector()->Handle(write);
    ASSERT_FALSE(write.carry);
    EXPECT_EQ(names(), std::vector<std::string>{"NEW.COM"});
    // The renamed entry keeps its start cluster and size, so the new name leads to the same
    // contents.
    EXPECT_EQ(head("NEW.COM"), "cleaned!");
  }
}

}  // namespace
}  // namespace zub::host
