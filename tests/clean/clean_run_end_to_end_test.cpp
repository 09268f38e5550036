// Whole CLEAN and ASK & CLEAN runs of the built program from a key script,
// on folder drives and FAT images, checked from the outside afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/run_zub.h"
#include "support/image_builder.h"
#include "support/menu_keys.h"
#include "support/sample_builder.h"

namespace zub::test {
namespace {

namespace fs = std::filesystem;

// One finished run: the process result, with its exit code and error text, and the text of the
// report it left behind.
struct CleanRun {
  ZubRun run;
  std::string report;
};

// keys from the main menu on; the run reports into report.txt.
CleanRun RunWithKeys(const std::string& dir, const std::string& keys,
                     const std::vector<std::string>& options) {
  // The key file and the report are named to the program without a folder but written and read
  // here under dir, so the run has to take dir as its working folder. Options may use relative
  // paths for the same reason, as "backup" and "A:floppy.img" do.
  WriteFile(dir + "/keys", keys);
  std::vector<std::string> args = {"--turbo", "--keys", "keys", "--report", "report.txt"};
  args.insert(args.end(), options.begin(), options.end());
  CleanRun clean;
  clean.run = RunZub(args, dir);
  clean.report = ReadFile(dir + "/report.txt");
  return clean;
}

// Builds the closing line to the exact space, since the tests look for it as one string. The line
// break belongs to the match: without it a wanted count of 1 would also be found at the start of
// 12.
std::string Summary(int found, int removed) {
  return "Number of virus found     " + std::to_string(found) + "   Number of virus removed   " +
         std::to_string(removed) + "\n";
}

// The report holds line, then the outcome on the next line.
void ExpectOutcome(const std::string& report, const std::string& subject,
                   const std::string& outcome) {
  // A missing subject ends the helper here, before at is used as a position. The fatal assertion
  // leaves just this function, so the calling test still goes on to its next check.
  const std::size_t at = report.find(subject);
  ASSERT_NE(at, std::string::npos) << subject << "\n" << report;
  const std::size_t next = report.find('\n', at) + 1;
  // The four spaces are compared too, so the outcome has to fill the line whole. If the subject
  // line is C:\X.COM and "removed" follows, the breaks are at 8 and 20, next is 9, and 11
  // characters are compared. On a last line without a break the count becomes huge and substr
  // stops at the end of the text.
  EXPECT_EQ(report.substr(next, report.find('\n', next) - next), "    " + outcome)
      << subject << "\n" << report;
}

TEST(CleanRunEndToEndTest, FolderDriveCleanRestoresDeletesReportsAndKeepsBackups) {
  const std::string dir = FreshTestDir();
  const fs::path drive = fs::path(dir) / "drive";
  fs::create_directories(drive / "APPS" / "DEEP");
  fs::create_directories(fs::path(dir) / "backup");
  struct Placed {
    std::string path;
    Sample sample;
  };
  // The samples cover files that are cleaned in place, deleted, and left as they are. They lie at
  // three folder depths, so the walk has to go down through APPS into DEEP to reach the full count
  // of seven.
  const std::vector<Placed> placed = {
      {"KHOBAR.COM", InfectedProgram(1, SampleKind::kCom)},
      {"APPS/EDDIE.EXE", InfectedProgram(3, SampleKind::kExe)},
      {"APPS/NATAS.COM", InfectedProgram(17, SampleKind::kCom)},
      {"APPS/DEEP/UNSKIP.EXE", InfectedProgram(24, SampleKind::kExe)},
      {"APPS/DEEP/JOMBIS.COM", InfectedProgram(15, SampleKind::kCom)},
      {"DIRII.COM", InfectedProgram(8, SampleKind::kCom)},
      {"TPVO.EXE", InfectedProgram(28, SampleKind::kNe)},
  };
  for (const Placed& p : placed) WriteHostFile((drive / p.path).string(), p.sample.bytes);
  const CleanRun clean = RunWithKeys(dir, kClean + kLeave,
                                     {"--drive", "C:" + drive.string(), "--backup", "backup"});
  ASSERT_EQ(clean.run.exit_code, 0) << clean.run.err << clean.report;
  for (const Placed& p : placed) {
    const fs::path host = drive / p.path;
    SCOPED_TRACE(p.path);
    // The sample itself tells whether its removal deletes the host. DIRII.COM is picked out by
    // name, because on a folder drive the run finds it but has nothing in the file to change.
    if (p.sample.removal == Removal::kDeletes) {
      EXPECT_FALSE(fs::exists(host));
    } else if (p.path == "DIRII.COM") {
      EXPECT_EQ(ReadHostFile(host.string()), p.sample.bytes);
    } else {
      EXPECT_EQ(ReadHostFile(host.string()), p.sample.cleaned);
    }
    // A copy keeps its path below the drive root, under a folder named by the drive letter:
    // C:\APPS\EDDIE.EXE goes to backup/C/APPS/EDDIE.EXE.
    const fs::path copy = fs::path(dir) / "backup" / "C" / p.path;
    // A deleted file counts as changed and must have its copy as well. The copy holds the infected
    // bytes, as they were before the run touched the host.
    const bool changed = p.path != "DIRII.COM";
    EXPECT_EQ(fs::exists(copy), changed);
    if (changed) {
      EXPECT_EQ(ReadHostFile(copy.string()), p.sample.bytes);
    }
  }
  ExpectOutcome(clean.report, "C:\\KHOBAR.COM", "removed");
  ExpectOutcome(clean.report, "C:\\APPS\\DEEP\\JOMBIS.COM", "deleted");
  ExpectOutcome(clean.report, "C:\\DIRII.COM", "not removed: nothing to change in the file");
  ExpectOutcome(clean.report, "C:\\TPVO.EXE", "removed");
  // Deleted files count as removed, so DIRII.COM alone makes the difference between seven and six.
  EXPECT_NE(clean.report.find(Summary(7, 6)), std::string::npos) << clean.report;

  // The same file infected and cleaned again: its first copy stays.
  WriteHostFile((drive / "KHOBAR.COM").string(), placed[0].sample.bytes);
  // The backup folder still holds the copies of the first run. The name KHOBAR.COM is therefore
  // taken there, and the new copy has to go to KHOBAR.COM.1.
  const CleanRun again = RunWithKeys(dir, kClean + " " + kLeave,
                                     {"--drive", "C:" + drive.string(), "--backup", "backup"});
  ASSERT_EQ(again.run.exit_code, 0) << again.run.err;
  EXPECT_EQ(ReadHostFile((drive / "KHOBAR.COM").string()), placed[0].sample.cleaned);
  EXPECT_EQ(ReadHostFile(dir + "/backup/C/KHOBAR.COM.1"), placed[0].sample.bytes);
  EXPECT_EQ(ReadHostFile(dir + "/backup/C/KHOBAR.COM"), placed[0].sample.bytes);
}

TEST(CleanRunEndToEndTest, AFileWhoseBackupCannotBeWrittenIsNotCleaned) {
  const std::string dir = FreshTestDir();
  const fs::path drive = fs::path(dir) / "drive";
  fs::create_directories(drive);
  fs::create_directories(fs::path(dir) / "backup");
  // A plain file that already has the name C keeps the folder backup/C from being made, so the
  // copy fails although the backup folder itself exists.
  WriteFile(dir + "/backup/C", "a file where the folder of drive C: would go");
  const Sample sample = InfectedProgram(5, SampleKind::kCom);
  WriteHostFile((drive / "GUMNAM.COM").string(), sample.bytes);
  const CleanRun clean = RunWithKeys(dir, kClean + " " + kLeave,
                                     {"--drive", "C:" + drive.string(), "--backup", "backup"});
  // Refusing a file is not a failed run: the exit code stays 0, and the refusal shows in the
  // report and the counts.
  ASSERT_EQ(clean.run.exit_code, 0) << clean.run.err;
  // The copy comes before the first change to the host, so a failed copy must leave every byte in
  // place.
  EXPECT_EQ(ReadHostFile((drive / "GUMNAM.COM").string()), sample.bytes);
  ExpectOutcome(clean.report, "C:\\GUMNAM.COM", "not removed: no backup");
  EXPECT_NE(clean.report.find(Summary(1, 0)), std::string::npos) << clean.report;
}

TEST(CleanRunEndToEndTest, AWriteProtectedDriveStaysUntouched) {
  const std::string dir = FreshTestDir();
  const fs::path drive = fs::path(dir) / "drive";
  fs::create_directories(drive);
  const Sample gumnam = InfectedProgram(5, SampleKind::kCom);
  const Sample whisper = InfectedProgram(21, SampleKind::kExe);
  WriteHostFile((drive / "GUMNAM.COM").string(), gumnam.bytes);
  WriteHostFile((drive / "WHISPER.EXE").string(), whisper.bytes);
  // A key for each "File open error".
  const CleanRun clean =
      RunWithKeys(dir, kClean + "  " + kLeave, {"--drive", "C:" + drive.string() + ":ro"});
  ASSERT_EQ(clean.run.exit_code, 0) << clean.run.err;
  EXPECT_EQ(ReadHostFile((drive / "GUMNAM.COM").string()), gumnam.bytes);
  EXPECT_EQ(ReadHostFile((drive / "WHISPER.EXE").string()), whisper.bytes);
  ExpectOutcome(clean.report, "C:\\GUMNAM.COM", "not removed: open error");
  ExpectOutcome(clean.report, "C:\\WHISPER.EXE", "not removed: open error");
  // A find is counted even when the file cannot be opened for writing, hence two found and none
  // removed.
  EXPECT_NE(clean.report.find(Summary(2, 0)), std::string::npos) << clean.report;
}

// Files made in this order list in it on a FAT volume.
struct ImageFile {
  std::string path;
  Sample sample;
  // Archive alone in the FAT attribute byte. Bit 0 is read-only and bit 1 hidden, so a value of
  // 0x01 below means read-only and 0x03 means both.
  std::uint8_t attributes = 0x20;
};

void Fill(const TestImage& image, const std::vector<ImageFile>& files) {
  for (const ImageFile& f : files) {
    image.AddFile(f.path, AsText(f.sample.bytes));
    // Attributes are set once the file is in the image; a file with the default value keeps what
    // AddFile gave it.
    if (f.attributes != 0x20) image.SetAttributes(f.path, f.attributes);
  }
}

TEST(CleanRunEndToEndTest, AskAndCleanOnAFloppyDoesWhatEachAnswerSays) {
  REQUIRE_IMAGE_TOOLS();
  const std::string dir = FreshTestDir();
  const TestImage floppy = MakeFloppy(dir + "/floppy.img", 1440, "SAMPLES");
  // GAMES must exist before Fill puts files into it. Making it first also places its entry ahead
  // of the root files, and the order of the answers below counts on that.
  floppy.AddDirectory("GAMES");
  const std::vector<ImageFile> files = {
      {"GAMES/FEIST.COM", InfectedProgram(13, SampleKind::kCom)},
      {"GAMES/INFERNO.EXE", InfectedProgram(25, SampleKind::kExe)},
      {"RDONLY.COM", InfectedProgram(23, SampleKind::kCom), 0x01},
      {"HIDDEN.EXE", InfectedProgram(10, SampleKind::kExe), 0x03},
  };
  Fill(floppy, files);
  // In the order the entries were made: Y (FEIST), N (INFERNO), Y, Y.
  const CleanRun clean = RunWithKeys(dir, kAskAndClean + "ynYy" + kLeave,
                                     {"--drive", "A:floppy.img", "--start", "A:\\"});
  ASSERT_EQ(clean.run.exit_code, 0) << clean.run.err << clean.report;
  std::string fsck;
  // The volume is checked as well as the file contents, because a damaged cluster chain or a wrong
  // size elsewhere would not show in the files read below.
  EXPECT_TRUE(floppy.FsckClean(&fsck)) << fsck;
  EXPECT_EQ(floppy.FileContents("RDONLY.COM"), AsText(files[2].sample.cleaned));
  // Archive is all that is left: the read-only bit set by Fill did not stop the cleaning and is
  // gone after it. The hidden bit of HIDDEN.EXE goes the same way.
  EXPECT_EQ(floppy.Attributes("RDONLY.COM"), "A");
  EXPECT_EQ(floppy.FileContents("HIDDEN.EXE"), AsText(files[3].sample.cleaned));
  EXPECT_EQ(floppy.Attributes("HIDDEN.EXE"), "A");
  EXPECT_EQ(floppy.FileContents("GAMES/FEIST.COM"), AsText(files[0].sample.cleaned));
  EXPECT_EQ(floppy.FileContents("GAMES/INFERNO.EXE"), AsText(files[1].sample.bytes));
  ExpectOutcome(clean.report, "A:\\GAMES\\INFERNO.EXE", "not removed: answered N");
  ExpectOutcome(clean.report, "A:\\GAMES\\FEIST.COM", "removed");
  // The file answered with N is found but not removed, which gives four and three.
  EXPECT_NE(clean.report.find(Summary(4, 3)), std::string::npos) << clean.report;
}

TEST(CleanRunEndToEndTest, CleanOnAHardDiskImage) {
  REQUIRE_IMAGE_TOOLS();
  const std::string dir = FreshTestDir();
  const TestImage disk = MakeHardDisk(dir + "/disk.img", 8);
  disk.AddDirectory("DOS");
  const std::vector<ImageFile> files = {
      {"DOS/KEYPRESS.EXE", InfectedProgram(2, SampleKind::kExe)},
      {"DOS/TESQUAL.COM", InfectedProgram(7, SampleKind::kCom)},
      {"BLAKE.EXE", InfectedProgram(18, SampleKind::kExe)},
      {"GRAVITY.COM", InfectedProgram(9, SampleKind::kCom)},
  };
  Fill(disk, files);
  fs::create_directories(fs::path(dir) / "backup");
  const CleanRun clean =
      RunWithKeys(dir, kClean + kLeave, {"--drive", "C:disk.img", "--backup", "backup"});
  ASSERT_EQ(clean.run.exit_code, 0) << clean.run.err << clean.report;
  std::string fsck;
  EXPECT_TRUE(disk.FsckClean(&fsck)) << fsck;
  EXPECT_EQ(disk.FileContents("DOS/KEYPRESS.EXE"), AsText(files[0].sample.cleaned));
  EXPECT_EQ(disk.FileContents("DOS/TESQUAL.COM"), AsText(files[1].sample.cleaned));
  EXPECT_EQ(disk.FileContents("GRAVITY.COM"), AsText(files[3].sample.cleaned));
  // BLAKE.EXE is the sample whose removal deletes the file, so it is looked for in the listing of
  // the root folder instead of being read.
  const std::vector<std::string> root = disk.Names("");
  EXPECT_EQ(std::find(root.begin(), root.end(), "BLAKE.EXE"), root.end());
  ExpectOutcome(clean.report, "C:\\BLAKE.EXE", "deleted");
  EXPECT_EQ(ReadHostFile(dir + "/backup/C/DOS/KEYPRESS.EXE"), files[0].sample.bytes);
  // The deleted file must have its copy too, with the infected bytes, and the copy lies in a host
  // folder although the drive is an image.
  EXPECT_EQ(ReadHostFile(dir + "/backup/C/BLAKE.EXE"), files[2].sample.bytes);
  // The deletion counts like the three cleanings, so both numbers are 4.
  EXPECT_NE(clean.report.find(Summary(4, 4)), std::string::npos) << clean.report;
}

}  // namespace
}  // namespace zub::test
