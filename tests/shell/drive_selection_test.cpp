/*
 * Runs SelectDrive with scripted keys and checks the drawn bar, the chosen drive, the key clicks
 * and what is left on screen. A script without Enter runs out while the bar is still waiting,
 * which gives kScriptUsedUp and leaves the bar to be examined. With Enter the call returns, the
 * exit code is 0 and the bar is gone.
 */
#include "shell/drive_selection.h"

#include <gtest/gtest.h>

#include "support/machine_harness.h"

namespace zub::test {
namespace {

// With no B:, a drive's place in the bar differs from its number: C is second in the bar but has
// number 2 counted from A = 0.
MachineSetup DrivesACD() {
  MachineSetup setup;
  setup.drives = {FolderDrive('A'), FolderDrive('C'), FolderDrive('D')};
  return setup;
}

struct DriveRun {
  DriveRun(Keys keys, MachineSetup setup = DrivesACD()) : h(std::move(keys), std::move(setup)) {
    exit_code = h.Run([](ProgramState& s) { SelectDrive(s); });
  }
  MachineHarness h;
  int exit_code = 0;
};

TEST(SelectDriveTest, BarOfThreeDrivesWithHighlightAndShadow) {
  DriveRun run({});
  ASSERT_EQ(run.exit_code, kScriptUsedUp);
  const MachineHarness& h = run.h;
  // The bar fills columns 5 to 17. Its shadow is shifted by one cell, to column 18 and to columns
  // 6 to 18 of the row below.
  EXPECT_EQ(h.Text(5, 9, 14), "  ►A◄ C  D   ▄");
  EXPECT_EQ(h.Text(5, 10, 15), " " + Glyphs("▀", 13) + " ");
  for (std::uint8_t x = 5; x <= 17; ++x) EXPECT_EQ(h.AttributeAt(x, 9), Attribute(15, 7));
  EXPECT_EQ(h.AttributeAt(18, 9), Attribute(0, 3));
}

TEST(SelectDriveTest, ArrowsMoveAndWrapAndEnterChooses) {
  struct Case {
    const char* what;
    Keys keys;
    char drive;
  };
  // An arrow key's scan code equals a capital letter, 'K' (75) for left and 'M' (77) for right, so
  // the letters move as well: M, M, K goes A, C, D, C.
  const Case cases[] = {
      {"Enter at once", kEnterKey, 'A'},
      {"left from the first wraps to the last", Script({kLeftKey, kEnterKey}), 'D'},
      {"right from the last wraps to the first", Script({kLeftKey, kRightKey, kEnterKey}), 'A'},
      {"right", Script({kRightKey, kEnterKey}), 'C'},
      {"capital M and K", Script({{'M'}, {'M'}, {'K'}, kEnterKey}), 'C'},
      {"other keys stay", Script({{'m'}, kUpKey, kEnterKey}), 'A'},
  };
  for (const Case& c : cases) {
    DriveRun run(c.keys);
    EXPECT_EQ(run.exit_code, 0) << c.what;
    EXPECT_EQ(run.h.state().drive_char, c.drive) << c.what;
    EXPECT_EQ(run.h.state().selected_drive, c.drive - 'A') << c.what;
  }
}

TEST(SelectDriveTest, ChoiceBecomesCurrentDriveAndStartPathAndTheBarGoes) {
  DriveRun run(Script({kLeftKey, kEnterKey}));
  const MachineHarness& h = run.h;
  EXPECT_EQ(AsString(run.h.state().start_path), "D:\\");
  EXPECT_EQ(run.h.machine().dos().CurrentDrive(), 3);
  EXPECT_EQ(h.Text(51, 11, 2), "D:");
  EXPECT_EQ(h.Row(21), "      D:\\");
  EXPECT_EQ(h.AttributeAt(7, 21), Attribute(15, 7));
  EXPECT_EQ(h.AttributeAt(70, 21), Attribute(15, 7));
  EXPECT_TRUE(h.AllBlankOn(5, 9, 18, 10, 3));
}

// The unknown key 'x' and the closing Enter click too, so three keys give three tones.
TEST(SelectDriveTest, ClicksAfterEveryKeyWithoutConfirmation) {
  DriveRun run(Script({kRightKey, {'x'}, kEnterKey}));
  const auto& tones = run.h.Tones();
  ASSERT_EQ(tones.size(), 3u);
  for (const auto& tone : tones) {
    EXPECT_EQ(tone.hz, 180);
    EXPECT_EQ(tone.length_ms, 50u);
  }
}

// With one drive the old and the new position are the same cell, so unmarking the old one after
// marking the new one would lose the highlight.
TEST(SelectDriveTest, SingleDriveKeepsTheHighlight) {
  DriveRun run(Script({kRightKey, kLeftKey}), MachineSetup{});
  EXPECT_EQ(run.h.Text(5, 9, 8), "  ►C◄  ▄");
}

}  // namespace
}  // namespace zub::test
