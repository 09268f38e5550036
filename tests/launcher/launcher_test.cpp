// The zub binary from the outside: its refusals, --help and --version, and
// whole runs from a key script with the screen, sound and report outputs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/run_zub.h"
#include "launcher/wav_analysis.h"
#include "scan/file_signatures.h"
#include "support/memory_builder.h"
#include "support/menu_keys.h"
#include "support/sample_builder.h"

namespace zub::test {
namespace {

namespace fs = std::filesystem;

bool IsOneLine(const std::string& text) {
  return !text.empty() && text.back() == '\n' && text.find('\n') == text.size() - 1;
}

struct Refusal {
  std::vector<std::string> args;
  std::string names;  // a part of the message
};

TEST(Launcher, RefusesBadStartsWithOneLineAndExitCodeTwo) {
  std::string dir = FreshTestDir();
  fs::create_directory(dir + "/c");
  WriteFile(dir + "/keys.bin", "\x1b");
  WriteFile(dir + "/big.bin", std::string((1 << 20) + 1, '\x1b'));
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  const Refusal cases[] = {
      {{"--bogus"}, "--bogus"},
      {{"--drive"}, "--drive needs X:PATH"},
      {{"--free-memory", "lots"}, "lots"},
      {{"--drive", "C:missing"}, "missing"},
      {{"--drive", "C:c", "--drive", "c:c"}, "two sources for drive C:"},
      {{"--drive", "C:c", "--start", "C:\\NOPE"}, "C:\\NOPE"},
      {{"--drive", "C:c", "--start", "D:\\"}, "D:"},
      {{"--drive", "C:c", "--keys", "absent.bin"}, "absent.bin"},
      {{"--drive", "C:c", "--keys", "c"}, "cannot read the key file c: not a regular file"},
      {{"--drive", "C:c", "--keys", "/dev/zero"}, "key file /dev/zero: not a regular file"},
      {{"--drive", "C:c", "--keys", "fifo"}, "key file fifo: not a regular file"},
      {{"--drive", "C:c", "--keys", "big.bin"}, "key file big.bin: larger than 1048576 bytes"},
      {{"--drive", "C:c", "--keys", "keys.bin", "--sound", "no/such/dir.wav"}, "no/such/dir.wav"},
      {{"--drive", "C:c", "--keys", "keys.bin", "--report", "no/such/r.txt"}, "no/such/r.txt"},
      // A pipe that nobody reads would hold the start up for ever.
      {{"--drive", "C:c", "--keys", "keys.bin", "--report", "fifo"}, "report file fifo"},
      {{"--drive", "C:c", "--keys", "keys.bin", "--sound", "fifo"}, "sound file fifo"},
      // Two outputs in one file would write over each other.
      {{"--drive", "C:c", "--keys", "keys.bin", "--report", "out.txt", "--sound", "./out.txt"},
       "the sound and the report would both be written to out.txt"},
      {{"--drive", "C:c", "--keys", "keys.bin", "--memory", "absent.bin"},
       "cannot read the memory file absent.bin"},
      {{"--drive", "C:c", "--keys", "keys.bin", "--memory", "c@0116:0026"},
       "cannot read the memory file c: not a regular file"},
      {{"--drive", "C:c", "--keys", "keys.bin", "--memory", "big.bin"},
       "memory file big.bin: larger than 1048576 bytes"},
      {{"--drive", "C:c", "--keys", "keys.bin", "--memory", "big.bin@1:"}, "FILE@SSSS:OOOO"},
  };
  for (const Refusal& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--screen", "screen.txt"});
    ZubRun run = RunZub(args, dir);
    SCOPED_TRACE(c.names);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_TRUE(IsOneLine(run.err)) << run.err;
    EXPECT_TRUE(run.err.starts_with("zub: ")) << run.err;
    EXPECT_NE(run.err.find(c.names), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir + "/screen.txt"));
  }
}

TEST(Launcher, HelpAndVersionGoToStandardOutput) {
  std::string dir = FreshTestDir();
  ZubRun help = RunZub({"--help"}, dir);
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: zub")) << help.out;
  for (const char* option : {"--drive", "--start", "--free-memory", "--keys", "--screen",
                             "--sound", "--report", "--memory", "--turbo"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  EXPECT_TRUE(help.err.empty());
  ZubRun version = RunZub({"--version"}, dir);
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, std::string("zub ") + ZUB_VERSION + "\n");
}

TEST(Launcher, WithoutKeyScriptNeedsTerminal) {
  ZubRun run = RunZub({}, FreshTestDir());
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_TRUE(IsOneLine(run.err)) << run.err;
}

// Screen row r (1-based) of a screen dump.
std::string ScreenRow(const std::string& dump, int row) {
  std::size_t at = 0;
  for (int r = 1; r < row; ++r) at = dump.find('\n', at) + 1;
  return dump.substr(at, dump.find('\n', at) - at);
}

TEST(Launcher, KeyScriptChoosingListEndsWithExitCodeThreeAndTheListOnScreen) {
  std::string dir = FreshTestDir();
  fs::create_directory(dir + "/c");
  std::string keys;
  for (int i = 0; i < 5; ++i) keys += kDown;  // SELECT DRIVE -> LIST
  keys += "\r";
  WriteFile(dir + "/keys.bin", keys);
  ZubRun run = RunZub({"--drive", "C:c", "--keys", "keys.bin", "--screen", "screen.txt", "--turbo"},
                      dir);
  EXPECT_EQ(run.exit_code, 3) << run.err;
  std::string dump = ReadFile(dir + "/screen.txt");
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 50);
  EXPECT_TRUE(ScreenRow(dump, 9).starts_with("║ gravity      eddie        feist        0078"))
      << ScreenRow(dump, 9);
  EXPECT_NE(ScreenRow(dump, 16).find("natas        monkey       wytron      spirit"),
            std::string::npos)
      << ScreenRow(dump, 16);
}

// A dump of memory ends the program at start-up, before the main menu,
// with exit code 0; the clean simulated memory does not.
TEST(Launcher, AMemoryImageWithAResidentVirusEndsTheProgramAtStartUp) {
  std::string dir = FreshTestDir();
  fs::create_directory(dir + "/c");
  WriteFile(dir + "/keys.bin", "");
  Bytes infected = ZeroMemory();
  PlantSignature(infected, 18, 0x2345);
  infected.resize(0xA0000);  // a dump of the 640 KiB only
  WriteFile(dir + "/infected.bin", AsText(infected));
  // A chain found through a list of lists at 0500:0010, its last block's
  // owner marked.
  Bytes chained = ZeroMemory();
  PutWordAt(chained, 0x0500, 0x000E, 0x1000);
  PutControlBlock(chained, 0x1000, 'Z', 0x2000, 0x0100);
  PutAt(chained, 0x2000, 0x03F0, kJun12Mark);
  WriteFile(dir + "/chained.bin", AsText(chained));
  struct Case {
    std::vector<std::string> memory;
    int exit_code;
    std::string row1;  // its start
  };
  const Case cases[] = {
      {{"--memory", "infected.bin"}, 0,
       "natas    Virus signature found in memory. So boot with uninfected disk"},
      {{"--memory", "chained.bin@0500:0010"}, 0,
       "JUN12 virus active in memoey, boot woth uninfected disk and use ZUB"},
      // The main menu, where the key script runs out.
      {{"--memory", "chained.bin"}, 3, "ZUB 1.0"},
      {{}, 3, "ZUB 1.0"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--drive", "C:c", "--keys", "keys.bin", "--screen",
                                     "screen.txt", "--turbo"};
    args.insert(args.end(), c.memory.begin(), c.memory.end());
    ZubRun run = RunZub(args, dir);
    SCOPED_TRACE(c.memory.empty() ? "simulated memory" : c.memory.back());
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    const std::string row = ScreenRow(ReadFile(dir + "/screen.txt"), 1);
    EXPECT_TRUE(row.starts_with(c.row1)) << row;
  }
}

TEST(Launcher, TurboStillRendersTheFullClickIntoTheSoundFile) {
  std::string dir = FreshTestDir();
  fs::create_directory(dir + "/c");
  WriteFile(dir + "/keys.bin", "\x1b");  // one key in the main menu: a click
  ZubRun run = RunZub({"--drive", "C:c", "--keys", "keys.bin", "--sound", "out.wav", "--turbo"}, dir);
  EXPECT_EQ(run.exit_code, 3) << run.err;
  WavFile wav = ReadWav(dir + "/out.wav");
  ASSERT_TRUE(wav.valid);
  ASSERT_GE(wav.samples.size(), 2205u);
  std::size_t end = wav.samples.size();
  EXPECT_NEAR(MeasureHz(wav.samples, end - 2205, end, wav.sample_rate), 180, 5);
}

TEST(Launcher, ScanRunGoesIntoTheReport) {
  std::string dir = FreshTestDir();
  fs::create_directories(dir + "/c/games");
  Bytes infected = InfectedProgram(1, SampleKind::kCom).bytes;
  WriteFile(dir + "/c/games/infected.com", std::string(infected.begin(), infected.end()));
  // SCAN, and the script ends at the result list.
  WriteFile(dir + "/keys.bin", kDown + kDown + "\r");
  ZubRun run = RunZub({"--drive", "C:c", "--keys", "keys.bin", "--report", "report.txt", "--turbo"},
                      dir);
  EXPECT_EQ(run.exit_code, 3) << run.err;
  PString signature_name = FileSignatureName(1);
  std::string name(signature_name.Data(), signature_name.Length());
  while (!name.empty() && name.back() == ' ') name.pop_back();
  std::string report = ReadFile(dir + "/report.txt");
  EXPECT_TRUE(report.starts_with("C:\\GAMES\\INFECTED.COM")) << report;
  // A file on a folder drive is followed by the host file it stands for.
  EXPECT_NE(report.find(name + "  [" + fs::canonical(dir + "/c/games/infected.com").string() +
                        "]\nSCAN of C:\\ on "),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("Number of virus found     1   Number of virus removed   0\n"),
            std::string::npos)
      << report;
}

// A folder the user may not list fails to be entered: the scan shows its
// "directory open error", and the report names it among what was not
// scanned.
TEST(Launcher, FolderThatCannotBeListedIsReportedNotSkipped) {
  std::string dir = FreshTestDir();
  fs::create_directories(dir + "/c/locked");
  Bytes infected = InfectedProgram(1, SampleKind::kCom).bytes;
  WriteFile(dir + "/c/locked/infected.com", std::string(infected.begin(), infected.end()));
  fs::permissions(dir, fs::perms::all);  // the report may be written by anyone
  fs::permissions(dir + "/c/locked", fs::perms::none);
  // SCAN, a key for the message, and the script ends at the result list.
  WriteFile(dir + "/keys.bin", kDown + kDown + "\r ");
  ZubRun run = RunZub({"--drive", "C:c", "--keys", "keys.bin", "--report", "report.txt",
                       "--screen", "screen.txt", "--turbo"},
                      dir, Privilege::kUnprivileged);
  fs::permissions(dir + "/c/locked", fs::perms::owner_all);
  EXPECT_EQ(run.exit_code, 3) << run.err;
  std::string report = ReadFile(dir + "/report.txt");
  EXPECT_TRUE(report.starts_with("not scanned (directory open error): C:\\LOCKED  [" +
                                 fs::canonical(dir + "/c/locked").string() + "]\n"))
      << report;
  EXPECT_NE(report.find("Number of virus found     0   Number of virus removed   0"
                        "   Not scanned   1\n"),
            std::string::npos)
      << report;
}

TEST(Launcher, OutputThatCannotBeWrittenEndsWithExitCodeOne) {
  std::string dir = FreshTestDir();
  fs::create_directory(dir + "/c");
  // SCAN, Esc out of the list, EXIT, a key for the closing screen: an
  // orderly end that writes every output.
  WriteFile(dir + "/keys.bin", kDown + kDown + "\r\x1b" + std::string("\0H", 2) + "\rx");
  for (const char* option : {"--screen", "--sound", "--report"}) {
    SCOPED_TRACE(option);
    ZubRun run = RunZub({"--drive", "C:c", "--keys", "keys.bin", "--turbo", option, "/dev/full"},
                        dir);
    EXPECT_EQ(run.exit_code, 1);
    const std::string what = std::string(option).substr(2);
    EXPECT_EQ(run.err, "zub: cannot write the " + what +
                           " file /dev/full: No space left on device\n");
  }
}

// --start makes a directory current at start-up; the scan still starts at
// the root of the start drive until SELECT PATH or SELECT DRIVE changes it.
TEST(Launcher, StartDirectoryIsCurrentButTheScanStartsAtTheRoot) {
  std::string dir = FreshTestDir();
  fs::create_directories(dir + "/c/games");
  fs::create_directories(dir + "/c/other");
  Bytes infected = InfectedProgram(1, SampleKind::kCom).bytes;
  WriteFile(dir + "/c/other/infected.com", std::string(infected.begin(), infected.end()));
  WriteFile(dir + "/keys.bin", kDown + kDown + "\r");  // SCAN; the script ends at the list
  ZubRun run = RunZub({"--drive", "C:c", "--start", "C:\\GAMES", "--keys", "keys.bin",
                       "--report", "report.txt", "--turbo"},
                      dir);
  EXPECT_EQ(run.exit_code, 3) << run.err;
  std::string report = ReadFile(dir + "/report.txt");
  EXPECT_TRUE(report.starts_with("C:\\OTHER\\INFECTED.COM")) << report;
  EXPECT_NE(report.find("\nSCAN of C:\\ on "), std::string::npos) << report;
}

// An image that attaches as a disk without a volume is named before the
// start, with what it holds instead; the run goes on.
TEST(Launcher, DriveThatCannotBeReadIsNamedBeforeTheStart) {
  std::string dir = FreshTestDir();
  fs::create_directory(dir + "/c");
  WriteFile(dir + "/blank.img", std::string(4 * 1024 * 1024, '\0'));
  WriteFile(dir + "/keys.bin", "\x1b");
  ZubRun run = RunZub({"--drive", "C:c", "--drive", "D:blank.img", "--keys", "keys.bin"}, dir);
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.err, "zub: D: cannot be read: blank.img: no boot sector parameters and no "
                     "partition table\n");
}

}  // namespace
}  // namespace zub::test
