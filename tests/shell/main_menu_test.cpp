/*
 * Runs the main menu on a simulated machine with scripted keys and checks the item it leaves in
 * the state, the tones it plays and what it draws. A script that ends in Enter lets the menu
 * return with exit code 0. One that runs out earlier gives kScriptUsedUp and leaves the screen as
 * it was while the menu waited.
 */
#include "shell/main_menu.h"

#include <gtest/gtest.h>

#include "kit/screen/screen_kit.h"
#include "support/machine_harness.h"

namespace zub::test {
namespace {

constexpr std::uint8_t kWhiteOnGray = Attribute(15, 7);
constexpr std::uint8_t kBlackOnGray = Attribute(0, 7);
constexpr std::uint8_t kBlackOnCyan = Attribute(0, 3);

// The whole run happens in the constructor, so a test only looks at what is left behind in h and
// exit_code.
struct MenuRun {
  explicit MenuRun(Keys keys) : h(std::move(keys)) {
    exit_code = h.Run([](ProgramState& s) { MainMenu(s); });
  }
  MachineHarness h;
  int exit_code = 0;
};

TEST(MainMenuTest, KeysChooseTheItems) {
  struct Case {
    const char* what;
    Keys keys;
    std::uint16_t choice;
  };
  const Case cases[] = {
      {"Enter at once", kEnterKey, 1},
      {"up from the first wraps to EXIT", Script({kUpKey, kEnterKey}), 7},
      {"down from EXIT wraps to the first", Script({kUpKey, kDownKey, kEnterKey}), 1},
      {"capital H is up", Script({{'H'}, kEnterKey}), 7},
      {"capital P is down", Script({{'P'}, {'P'}, kEnterKey}), 3},
      {"small p and Esc do not move", Script({{'p'}, kEscKey, kEnterKey}), 1},
      {"up arrow, then down twice", Script({kUpKey, kDownKey, kDownKey, kEnterKey}), 2},
  };
  for (const Case& c : cases) {
    MenuRun run(c.keys);
    EXPECT_EQ(run.exit_code, 0) << c.what;
    EXPECT_EQ(run.h.state().menu_choice, c.choice) << c.what;
  }
  // Item n is n - 1 presses below the first: item 3 takes two, and item 1 takes Enter alone.
  for (std::uint16_t item = 1; item <= kMenuItems; ++item) {
    MenuRun run(Script({Repeat(kDownKey, item - 1), kEnterKey}));
    EXPECT_EQ(run.h.state().menu_choice, item);
  }
}

TEST(MainMenuTest, ClicksAfterEveryKeyAndConfirmsTheChoice) {
  MenuRun run(Script({{'x'}, kDownKey, kEnterKey}));
  const auto& tones = run.h.Tones();
  // One click each for x, down and Enter, then the confirming tone. The size is asserted first
  // because the checks below index up to 3.
  ASSERT_EQ(tones.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(tones[i].hz, 180);
    EXPECT_EQ(tones[i].length_ms, 50u);
  }
  EXPECT_EQ(tones[3].hz, 750);
  EXPECT_EQ(tones[3].length_ms, 50u);
  EXPECT_EQ(run.h.machine().sound().current_hz(), 0);
}

TEST(MainMenuTest, DrawsButtonsShadowsHighlightAndDriveIndicator) {
  MenuRun run(kDownKey);  // stops at the next key with item 2 highlighted
  ASSERT_EQ(run.exit_code, kScriptUsedUp);
  const MachineHarness& h = run.h;
  EXPECT_EQ(h.Text(33, 7, 17), "  SELECT DRIVE  ▄");
  EXPECT_EQ(h.AttributeAt(33, 7), kWhiteOnGray);
  EXPECT_EQ(h.AttributeAt(48, 7), kWhiteOnGray);
  EXPECT_EQ(h.AttributeAt(49, 7), kBlackOnCyan);
  // The shadow lies one column to the right of the button: the button covers 33 to 48, its shadow
  // 34 to 49.
  EXPECT_EQ(h.Text(33, 8, 17), " " + Glyphs("▀", 16));
  EXPECT_EQ(h.AttributeAt(34, 8), kBlackOnCyan);
  EXPECT_EQ(h.Text(33, 9, 16), "► SELECT PATH  ◄");
  EXPECT_EQ(h.AttributeAt(40, 9), kBlackOnGray);
  EXPECT_EQ(h.Text(33, 19, 17), "      EXIT      ▄");
  EXPECT_EQ(h.Text(33, 13, 16), "  ASK & CLEAN   ");
  EXPECT_EQ(h.Text(51, 11, 2), "C:");
  EXPECT_EQ(h.AttributeAt(51, 11), Attribute(15, 3));
}

TEST(MainMenuTest, ChosenButtonIsShownPressedWithoutShadow) {
  MenuRun run(Script({kDownKey, kDownKey, kEnterKey}));
  const MachineHarness& h = run.h;
  // Pressed, the button moves right into 34 to 49, where its shadow was, and column 33 shows the
  // background again.
  EXPECT_EQ(h.Text(33, 11, 17), "       SCAN      ");
  EXPECT_EQ(h.AttributeAt(33, 11), Attribute(15, 3));
  EXPECT_EQ(h.AttributeAt(34, 11), kBlackOnGray);
  EXPECT_EQ(h.AttributeAt(49, 11), kBlackOnGray);
  EXPECT_TRUE(h.AllBlank(34, 12, 49, 12, kBlackOnCyan));
  EXPECT_EQ(h.machine().console().Attribute(), Attribute(7, 3));
}

TEST(MainMenuTest, ScanCodeLeftByAMessageIsTheFirstMove) {
  // The message uses up the down key, so the menu itself reads only Enter. Item 2 instead of 1
  // shows that the left-over code moved the highlight.
  MachineHarness h(Script({kDownKey, kEnterKey}));
  h.Run([](ProgramState& s) {
    ShowMessage(s, "disk read error");
    MainMenu(s);
  });
  EXPECT_EQ(h.state().menu_choice, 2);
}

}  // namespace
}  // namespace zub::test
