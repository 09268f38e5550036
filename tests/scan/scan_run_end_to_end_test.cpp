// Whole SCAN runs of the built program from a key script, on a folder drive
// and on a FAT floppy image.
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

// A result line as the report keeps it: trailing blanks dropped.
std::string Line(const std::string& subject, const std::string& name) {
  std::string line = subject;
  line.resize(67, ' ');
  line += name;
  return line.substr(0, line.find_last_not_of(' ') + 1);
}

// Screen row r (1-based) of a screen dump.
std::string ScreenRow(const std::string& dump, int row) {
  std::size_t at = 0;
  for (int r = 1; r < row; ++r) at = dump.find('\n', at) + 1;
  return dump.substr(at, dump.find('\n', at) - at);
}

struct ScanRun {
  ZubRun run;
  std::string screen;
  std::string report;
};

// SCAN from the main menu with the given drive options, then the keys
// after; a key script is handed over only at waits, so the scan's Esc poll
// sees none of it.
ScanRun ScanWithKeyScript(const std::string& dir, const std::vector<std::string>& drive_options,
                          const std::string& keys_after = "") {
  WriteFile(dir + "/keys", kDown + kDown + "\r" + keys_after);
  std::vector<std::string> args = {"--turbo",    "--keys",   "keys",      "--screen",
                                   "screen.txt", "--report", "report.txt"};
  args.insert(args.end(), drive_options.begin(), drive_options.end());
  ScanRun scan;
  scan.run = RunZub(args, dir);
  scan.screen = ReadFile(dir + "/screen.txt");
  scan.report = ReadFile(dir + "/report.txt");
  return scan;
}

void ExpectReported(const ScanRun& scan, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    EXPECT_NE(scan.report.find(line), std::string::npos) << line << "\n" << scan.report;
  }
  EXPECT_NE(scan.report.find("Number of virus found     " + std::to_string(lines.size()) +
                             "   Number of virus removed   0\n"),
            std::string::npos)
      << scan.report;
}

TEST(ScanRunEndToEndTest, FolderDriveScanReportsEveryFind) {
  const std::string dir = FreshTestDir();
  const fs::path drive = fs::path(dir) / "drive";
  fs::create_directories(drive / "APPS" / "DEEP");
  WriteHostFile((drive / "GUMNAM.COM").string(), InfectedProgram(5, SampleKind::kCom).bytes);
  WriteHostFile((drive / "APPS" / "WHISPER.EXE").string(),
                InfectedProgram(21, SampleKind::kExe).bytes);
  WriteHostFile((drive / "APPS" / "NATAS.COM").string(),
                InfectedProgram(17, SampleKind::kCom).bytes);
  WriteHostFile((drive / "APPS" / "DEEP" / "ONEHALF.EXE").string(),
                InfectedProgram(11, SampleKind::kExe).bytes);
  WriteHostFile((drive / "APPS" / "DEEP" / "TPVO.EXE").string(),
                InfectedProgram(28, SampleKind::kNe).bytes);
  WriteHostFile((drive / "CLEAN.COM").string(), CleanProgram(SampleKind::kCom));
  WriteHostFile((drive / "README.TXT").string(), Bytes(100, 'r'));
  // Esc leaves the result list, up and Enter choose EXIT and a last key
  // closes the closing screen.
  const ScanRun scan = ScanWithKeyScript(dir, {"--drive", "C:" + drive.string()}, "\x1bH\r ");
  EXPECT_EQ(scan.run.exit_code, 0) << scan.run.err << scan.screen;
  ExpectReported(scan, {Line("C:\\GUMNAM.COM", "gumnam  "), Line("C:\\APPS\\NATAS.COM", "natas   "),
                        Line("C:\\APPS\\WHISPER.EXE", "whisper"),
                        Line("C:\\APPS\\DEEP\\ONEHALF.EXE", "onehalf "),
                        Line("C:\\APPS\\DEEP\\TPVO.EXE", "win.tpvo")});
  EXPECT_EQ(scan.report.find("CLEAN.COM"), std::string::npos);
}

// The samples in subdirectories of a diskette, whose directories list in
// the order the entries were made: the result list shows them in that order.
TEST(ScanRunEndToEndTest, FloppyImageScanShowsTheFindsOnScreenAndInTheReport) {
  REQUIRE_IMAGE_TOOLS();
  const std::string dir = FreshTestDir();
  const TestImage floppy = MakeFloppy(dir + "/floppy.img", 1440, "SAMPLES");
  floppy.AddFile("CLEAN.COM", AsText(CleanProgram(SampleKind::kCom)));
  floppy.AddDirectory("GAMES");
  floppy.AddFile("GAMES/GUMNAM.COM", AsText(InfectedProgram(5, SampleKind::kCom).bytes));
  floppy.AddDirectory("GAMES/DEEP");
  floppy.AddFile("GAMES/DEEP/WHISPER.EXE", AsText(InfectedProgram(21, SampleKind::kExe).bytes));
  floppy.AddDirectory("TOOLS");
  floppy.AddFile("TOOLS/ONEHALF.COM", AsText(InfectedProgram(11, SampleKind::kCom).bytes));
  const std::vector<std::string> lines = {Line("A:\\GAMES\\GUMNAM.COM", "gumnam  "),
                                          Line("A:\\GAMES\\DEEP\\WHISPER.EXE", "whisper"),
                                          Line("A:\\TOOLS\\ONEHALF.COM", "onehalf ")};
  const ScanRun scan = ScanWithKeyScript(dir, {"--drive", "A:floppy.img", "--start", "A:\\"});
  EXPECT_EQ(scan.run.exit_code, 3) << "the script ends in the result list\n" << scan.run.err;
  ExpectReported(scan, lines);
  EXPECT_TRUE(
      ScreenRow(scan.screen, 23).starts_with(std::string(24, ' ') + "Number of virus found     3"))
      << scan.screen;
  EXPECT_NE(scan.report.find("SCAN of A:\\ on "), std::string::npos) << scan.report;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int row = 9 + static_cast<int>(i);
    EXPECT_TRUE(ScreenRow(scan.screen, row).starts_with("║" + lines[i] + " "))
        << "row " << row << "\n"
        << scan.screen;
  }
}

}  // namespace
}  // namespace zub::test
