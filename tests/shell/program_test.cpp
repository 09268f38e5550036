#include "shell/program.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "kit/screen/screen_kit.h"
#include "support/image_builder.h"
#include "support/machine_harness.h"
#include "support/memory_builder.h"

namespace zub::test {
namespace {

constexpr std::uint8_t kWhiteOnGray = Attribute(15, 7);
// Both scripts count from the first item. They also work after another item has run, because the
// menu is then drawn anew with the first item highlighted.
const Keys kChooseScan = Script({kDownKey, kDownKey, kEnterKey});
const Keys kChooseExit = Script({kUpKey, kEnterKey});

MachineSetup Drives(std::initializer_list<char> letters) {
  MachineSetup setup;
  for (char letter : letters) setup.drives.push_back(FolderDrive(letter));
  return setup;
}

TEST(StartUpTest, TooLittleMemoryEndsWithTheMessageBeforeAnythingElse) {
  // The two sizes lie on either side of the limit: 132053 bytes are refused, 132054 are enough.
  for (std::uint32_t bytes : {132053u, 132054u}) {
    MachineSetup setup;
    setup.free_memory = bytes;
    MachineHarness h({}, setup);
    const int code = h.RunProgram();
    const bool too_little = bytes < 132054u;
    // The refusal ends the program without a key, hence 0; with enough memory the empty script
    // runs out in the menu.
    EXPECT_EQ(code, too_little ? 0 : kScriptUsedUp) << bytes;
    EXPECT_EQ(h.Row(1) == "REQUIRE MORE MEMORY", too_little) << bytes;
    // A null result_log shows that the program stopped before the line blocks were set up.
    EXPECT_EQ(h.state().result_log == nullptr, too_little) << bytes;
    if (too_little) {
      EXPECT_EQ(h.AttributeAt(1, 1), 0x07);
      EXPECT_TRUE(h.AllBlank(1, 2, 80, 25, 0x07));
    }
  }
}

TEST(StartUpTest, FindsTheDrivesAndLeavesOutAPhantomB) {
  struct Case {
    MachineSetup setup;
    std::string present;
  };
  const Case cases[] = {
      {Drives({'A', 'C'}), "AC"},
      {Drives({'A', 'B', 'C'}), "ABC"},
      // B: answers DOS while the equipment list counts one diskette drive.
      {Drives({'B', 'C', 'E'}), "CE"},
  };
  for (const Case& c : cases) {
    MachineHarness h({}, c.setup);
    h.RunProgram();
    const ProgramState& s = h.state();
    // The letters are taken by count, so the check needs no terminator after the last one.
    EXPECT_EQ(std::string(s.drives_present, s.drive_count), c.present);
    // DOS counts drives from 0 for A:, so 2 is C:.
    EXPECT_EQ(h.machine().dos().CurrentDrive(), 2) << "the start drive is current again";
  }
}

TEST(StartUpTest, DrawsTheMainScreenAndWaitsInTheMenu) {
  MachineHarness h({});
  ASSERT_EQ(h.RunProgram(), kScriptUsedUp);
  const ProgramState& s = h.state();
  EXPECT_EQ(h.Text(1, 1, 4), "ZUB ");
  EXPECT_EQ(h.Text(40, 1, 4), "Free");
  EXPECT_EQ(h.AttributeAt(40, 2), Attribute(14, 7));
  EXPECT_EQ(h.Text(79, 1, 1), "▄");
  EXPECT_EQ(h.Text(15, 5, 51), Glyphs("░", 51));
  EXPECT_EQ(h.AttributeAt(65, 5), Attribute(7, 3));
  EXPECT_EQ(h.Text(66, 5, 1), "▄");
  EXPECT_TRUE(h.AllBlank(6, 21, 74, 21, kWhiteOnGray)) << "StartPath comes after the first item";
  EXPECT_EQ(h.Text(75, 21, 1), "▄");
  EXPECT_EQ(h.Text(33, 7, 16), "► SELECT DRIVE ◄");
  EXPECT_EQ(AsString(s.start_path), "C:\\");
  EXPECT_EQ(AsString(s.start_directory), "C:\\");
  EXPECT_EQ(s.start_drive, 2);
  // Entry 0 is one character long and entry 50 has 51, the full width of the bar drawn in columns
  // 15 to 65.
  EXPECT_EQ(s.progress_bar_table[0].Length(), 1);
  EXPECT_EQ(AsString(s.progress_bar_table[50]), std::string(51, '\xB1'));
  EXPECT_FALSE(h.machine().console().CursorVisible());
  EXPECT_FALSE(h.machine().dos().ctrl_break_check());
}

// The memory scan comes after the line blocks and the drives, and a find
// ends the program before the main screen.
TEST(StartUpTest, AMemoryFindEndsTheProgramBeforeTheMainScreen) {
  MachineSetup setup = Drives({'A', 'C'});
  setup.memory = CleanMemory();
  // The message checked below starts with the name that belongs to planted entry 28.
  PlantSignature(setup.memory, 28, 0x8000);
  MachineHarness h({}, setup);
  EXPECT_EQ(h.RunProgram(), 0);
  const ProgramState& s = h.state();
  EXPECT_NE(s.result_log, nullptr);
  EXPECT_NE(s.path_table, nullptr);
  EXPECT_EQ(std::string(s.drives_present, s.drive_count), "AC");
  EXPECT_EQ(h.Row(1), "inferno Virus signature found in memory. So boot with uninfected disk");
  EXPECT_TRUE(h.machine().console().CursorVisible()) << "EndProgram restored the cursor";
}

TEST(MainLoopTest, ExitShowsTheClosingScreenAndRestoresTheCursor) {
  MachineSetup setup = Drives({'C', 'D'});
  std::filesystem::create_directories(std::filesystem::path(setup.drives[0].source) / "WORK");
  // Enter opens SELECT DRIVE, right and Enter take D:, then EXIT is chosen and the blank leaves
  // the closing screen.
  MachineHarness h(Script({kEnterKey, kRightKey, kEnterKey, kChooseExit, {' '}}), setup);
  // Set before the run, so that WORK is the directory the program starts in and has to return to.
  h.machine().dos().ChangeDirectory("C:\\WORK");
  EXPECT_EQ(h.RunProgram(), 0);
  EXPECT_EQ(h.machine().console().CursorStartLine(), 6);
  EXPECT_EQ(h.machine().console().CursorEndLine(), 7);
  EXPECT_TRUE(h.AllBlank(1, 1, 80, 25, Attribute(15, 0)));
  EXPECT_EQ(h.CurrentDirectory(), "C:\\WORK") << "back from drive D:";
}

TEST(MainLoopTest, ChosenDriveShowsInTheNextMenuAndOnTheStatusRow) {
  MachineHarness h(Script({kEnterKey, kLeftKey, kEnterKey}), Drives({'A', 'C', 'D'}));
  ASSERT_EQ(h.RunProgram(), kScriptUsedUp);
  EXPECT_EQ(h.Text(51, 11, 2), "D:");
  EXPECT_EQ(h.Text(33, 7, 16), "► SELECT DRIVE ◄") << "the menu is drawn anew";
  EXPECT_EQ(h.Text(7, 21, 4), "D:\\ ");
}

TEST(MainLoopTest, ChosenPathIsTheStartPathOfTheNextRun) {
  MachineSetup setup = Drives({'C'});
  std::filesystem::create_directories(std::filesystem::path(setup.drives[0].source) / "WIN");
  MachineHarness h(Script({kDownKey, kEnterKey, kDownKey, kEnterKey, kChooseScan}), setup);
  ASSERT_EQ(h.RunProgram(), kScriptUsedUp);  // in the result list
  // The chosen path is padded to 64 characters, 6 + 58 here. The next check shows that the
  // trailing blanks do not stop the run from entering the directory.
  EXPECT_EQ(AsString(h.state().start_path), "C:\\WIN" + std::string(58, ' '));
  EXPECT_EQ(h.CurrentDirectory(), "C:\\WIN");
}

TEST(RunScanTest, RunWithoutFindsShowsZeroesAndTheSingleLine) {
  MachineHarness h(kChooseScan);
  ASSERT_EQ(h.RunProgram(), kScriptUsedUp);
  EXPECT_EQ(h.Text(25, 23, 28), "Number of virus found     0 ");
  EXPECT_EQ(h.Text(25, 24, 28), "Number of virus removed   0 ");
  EXPECT_EQ(h.AttributeAt(51, 23), Attribute(15, 3));
  EXPECT_EQ(h.Text(1, 9, 23), "║press Esc to continue ");
  EXPECT_EQ(h.AttributeAt(2, 9), Attribute(0, 7));
  EXPECT_EQ(h.Text(2, 10, 5), "     ");
  // This counts lines in the list, not viruses: the line about Esc is the one, while the screen
  // shows 0 found.
  EXPECT_EQ(h.state().counters.found, 1);
  EXPECT_EQ(h.state().scan_mode, 'N');
}

TEST(RunScanTest, ModesOfTheThreeItems) {
  // Two, three and four presses of down reach items 3, 4 and 5.
  for (auto [downs, mode] : {std::pair<int, char>{2, 'N'}, {3, 'X'}, {4, 'Y'}}) {
    MachineHarness h(Script({Repeat(kDownKey, downs), kEnterKey}));
    h.RunProgram();
    EXPECT_EQ(h.state().scan_mode, mode);
  }
}

// As when the chosen directory was removed after path selection.
TEST(RunScanTest, LostStartPathFallsBackToTheRootAndTheStatusRowKeepsIt) {
  // Esc closes the result list, which lets RunScan return and the run end with 0.
  MachineHarness h(kEscKey);
  ASSERT_EQ(h.Run([](ProgramState& s) {
    // Padded to 64 characters, the form in which path selection leaves a chosen path.
    s.start_path = PString("C:\\GONE").PadTo(64);
    RunScan(s, 'N');
    ShowOnStatusRow(s, s.start_path);  // as the main loop does after the item
  }), 0);
  // Only the current directory falls back to the root; start_path keeps the lost name, and the
  // status row shows it.
  EXPECT_EQ(h.CurrentDirectory(), "C:\\");
  EXPECT_EQ(h.Text(7, 21, 8), "C:\\GONE ");
}

// Paths longer than the StatusRow's box, of a directory (69 characters,
// shown by the count before it fails to be entered) and of a file (69 and
// the blank after it), show their last part in the box, and the box's
// shadow stays as the main screen drew it. The script ends at the question
// of ASK & CLEAN, with the file's path on the row.
TEST(RunScanTest, PathsLongerThanTheStatusRowShowTheirTailInsideTheBox) {
  MachineHarness main_screen({});
  main_screen.RunProgram();
  MachineHarness h(Script({Repeat(kDownKey, 3), kEnterKey}));
  std::filesystem::path deep = h.folder();
  for (const char* level : {"AAAAAAAA", "BBBBBBBB", "CCCCCCCC", "DDDDDDDD", "EEEEEEEE", "FFFFFFFF"}) {
    deep /= level;
  }
  std::filesystem::create_directories(deep / "GGGGGGGG.GGG");
  WriteHostFile((deep / "ASKFIRST.COM").string(), InfectedProgram(5, SampleKind::kCom).bytes);
  EXPECT_EQ(h.RunProgram(), kScriptUsedUp);
  const std::string subject =
      "C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\ASKFIRST.COM";
  ASSERT_EQ(subject.size(), 69u);
  EXPECT_EQ(h.Text(7, 21, 68), "..." + subject.substr(subject.size() - 64) + " ");
  EXPECT_EQ(h.Text(75, 21, 6), main_screen.Text(75, 21, 6));
  EXPECT_EQ(h.Row(22), main_screen.Row(22));
  for (std::uint8_t x = 75; x <= 80; ++x) {
    EXPECT_EQ(h.AttributeAt(x, 21), main_screen.AttributeAt(x, 21)) << int{x};
  }
}

// The BIOS hard disk is read only when the third drive is not C:.
TEST(RunScanTest, HardDiskProbeDependsOnTheThirdDrive) {
  if (!HaveImageTools()) GTEST_SKIP() << "no image tools";
  const TestImage disk = MakeHardDisk(ScratchDirectory() + "/hd.img", 4);
  struct Case {
    std::initializer_list<char> folders;
    bool probed;
  };
  // C: is mounted last, but drives count in letter order. A, B, C has C: as the third drive and is
  // not probed; A, C, D has D: there and is.
  for (const Case& c : {Case{{'A', 'B'}, false}, Case{{'A', 'D'}, true}}) {
    MachineSetup setup = Drives(c.folders);
    setup.drives.push_back(host::DriveMount{'C', disk.path});
    MachineHarness h(kChooseScan, setup);
    h.RunProgram();
    EXPECT_EQ(h.state().hard_disk_present, c.probed);
  }
}

}  // namespace
}  // namespace zub::test

namespace zub::test {
namespace {

// A drive whose folder is gone cannot have its root entered: SELECT PATH
// and a scan run both stop at "disk read error".
TEST(MainLoopTest, UnreadableDriveGivesDiskReadError) {
  struct Case {
    const char* item;
    Keys keys;
  };
  for (const Case& c : {Case{"SELECT PATH", Script({kDownKey, kEnterKey})},
                        Case{"SCAN", Script({kDownKey, kDownKey, kEnterKey})}}) {
    SCOPED_TRACE(c.item);
    MachineHarness h(c.keys);
    // The folder goes after the harness has been built but before the run, so start-up and the
    // menu still work and the error comes only from the chosen item.
    std::filesystem::remove_all(h.folder());
    EXPECT_EQ(h.RunProgram(), kScriptUsedUp);  // waiting in the message
    EXPECT_EQ(h.Text(33, 23, 15), "disk read error");
    // No line was stored: even the root, which otherwise counts as the first path, is missing.
    EXPECT_EQ(h.state().counters.found, 0);
  }
}

}  // namespace
}  // namespace zub::test
