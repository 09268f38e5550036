/*
 * Runs text-screen routines on a simulated machine and checks the characters, colours, tones and
 * cursor shape they leave. MachineHarness gets the keys to feed in, and Run passes the
 * ProgramState to a lambda that does the drawing; StatusRowText is called directly. Drawing calls
 * take top, left, bottom, right, while the harness's readers take the column before the row,
 * counted from 1.
 */
#include "kit/screen/screen_kit.h"

#include <gtest/gtest.h>

#include "kit/line_store.h"
#include "support/machine_harness.h"

namespace zub::test {
namespace {

constexpr std::uint8_t kWhiteOnGray = Attribute(15, 7);
constexpr std::uint8_t kWhiteOnCyan = Attribute(15, 3);
constexpr std::uint8_t kBlackOnCyan = Attribute(0, 3);

TEST(DrawShadowBoxTest, OneRowBoxHasAShiftedLowerShadowAndNoSide) {
  MachineHarness h({});
  h.Run([](ProgramState& s) {
    s.p.console.SetTextColor(14);
    DrawShadowBox(s, 9, 5, 9, 17);
  });
  for (std::uint8_t x = 5; x <= 17; ++x) {
    EXPECT_EQ(h.CharAt(x, 9), ' ');
    EXPECT_EQ(h.AttributeAt(x, 9), Attribute(14, 7)) << "the box keeps the text colour";
  }
  // The lower shadow is as wide as the box, 17 - 5 + 1 = 13 cells, but one column to the right: 5
  // stays blank, 6 to 18 are filled.
  EXPECT_EQ(h.Text(5, 10, 14), " " + Glyphs("▀", 13));
  EXPECT_EQ(h.Text(18, 9, 1), "▄");
  EXPECT_EQ(h.AttributeAt(18, 10), kBlackOnCyan);
  EXPECT_EQ(h.Text(19, 9, 1), " ");
  EXPECT_EQ(h.machine().console().Attribute(), kBlackOnCyan);
}

TEST(DrawShadowBoxTest, TallBoxHasItsSideShadowBelowTheTopRow) {
  MachineHarness h({});
  h.Run([](ProgramState& s) { DrawShadowBox(s, 1, 1, 3, 36); });
  EXPECT_EQ(h.Text(37, 1, 1), "▄");
  EXPECT_EQ(h.Text(37, 2, 1), "█");
  EXPECT_EQ(h.Text(37, 3, 1), "█");
  EXPECT_EQ(h.Text(1, 4, 38), " " + Glyphs("▀", 36) + " ");
  EXPECT_EQ(h.AttributeAt(36, 3) & 0x70, 0x70);
}

TEST(DrawDoubleFrameTest, DrawsSidesLinesAndCornersInTheCurrentAttribute) {
  MachineHarness h({});
  h.Run([](ProgramState& s) {
    SetColors(s, 15, 7);
    DrawDoubleFrame(s, 8, 1, 18, 80);
  });
  EXPECT_EQ(h.Text(1, 8, 3), "╔══");
  EXPECT_EQ(h.Text(78, 8, 3), "══╗");
  EXPECT_EQ(h.Text(1, 18, 2), "╚═");
  EXPECT_EQ(h.Text(79, 18, 2), "═╝");
  for (std::uint8_t y = 9; y <= 17; ++y) {
    EXPECT_EQ(h.Text(1, y, 2), "║ ");
    EXPECT_EQ(h.Text(80, y, 1), "║");
  }
  EXPECT_EQ(h.AttributeAt(80, 18), kWhiteOnGray);
}

class ShowMessageTest : public ::testing::Test {
 protected:
  // Builds a new harness, so a second Show in one test starts on a fresh machine. next_code is not
  // reset: if the keys run out inside ShowMessage, it keeps its earlier value, at first 0xFF.
  void Show(Keys keys, const char* text) {
    harness = std::make_unique<MachineHarness>(std::move(keys));
    exit_code = harness->Run([&](ProgramState& s) {
      SetColors(s, 0, 1);
      ShowMessage(s, text);
      next_code = WaitForKey(s);
    });
  }
  std::unique_ptr<MachineHarness> harness;
  int exit_code = 0;
  std::uint8_t next_code = 0xFF;
};

TEST_F(ShowMessageTest, PlaysTheRisingSequenceThenCentresTheTextOnAGrayBand) {
  Show({}, "disk read error");
  ASSERT_EQ(exit_code, kScriptUsedUp);  // stopped at the wait for the key
  const auto& tones = harness->Tones();
  ASSERT_EQ(tones.size(), 2u * 94u);
  // i runs from 4 to 97, and each step is a pair of tones: 312 and 24 Hz at first, 7566 and 582 Hz
  // at the end.
  for (std::size_t k = 0; k < 94; ++k) {
    const std::uint16_t i = static_cast<std::uint16_t>(k + 4);
    EXPECT_EQ(tones[2 * k].hz, i * 78);
    EXPECT_EQ(tones[2 * k].length_ms, 12u);
    EXPECT_EQ(tones[2 * k + 1].hz, i * 6);
    EXPECT_EQ(tones[2 * k + 1].length_ms, 10u);
  }
  EXPECT_EQ(harness->machine().sound().current_hz(), 0) << "silent before the text";
  // Centred on 80 columns, 15 characters fill 33 to 47, which leaves 31 gray cells to the left and
  // 32 to the right.
  EXPECT_EQ(harness->Text(33, 23, 15), "disk read error");
  EXPECT_EQ(harness->Text(32, 23, 1), " ");
  EXPECT_TRUE(harness->AllBlank(2, 23, 32, 23, kWhiteOnGray));
  EXPECT_TRUE(harness->AllBlank(48, 23, 79, 23, kWhiteOnGray));
  EXPECT_NE(harness->AttributeAt(1, 23), kWhiteOnGray);
  EXPECT_NE(harness->AttributeAt(80, 23), kWhiteOnGray);
}

TEST_F(ShowMessageTest, OverlongTextStartsAtTheBandsFirstColumn) {
  // No valid centre: from column 2 on; the one-row band scrolls when the
  // 78th character fills it, so only the 79th remains.
  Show({}, (std::string(78, 'a') + "z").c_str());
  EXPECT_EQ(harness->Text(2, 23, 2), "z ");
  // With 77 characters the text ends in column 78, one short of the band's end, so nothing
  // scrolls.
  Show({}, (std::string(76, 'a') + "z").c_str());
  EXPECT_EQ(harness->Text(1, 23, 79), " " + std::string(76, 'a') + "z ");
}

TEST_F(ShowMessageTest, OneKeyClearsRowsTwentyThreeAndFourToCyan) {
  Show(Script({{'y'}, {'n'}}), "disk read error");
  EXPECT_EQ(harness->state().last_key, 'y');
  EXPECT_EQ(next_code, 'n');
  EXPECT_TRUE(harness->AllBlank(1, 23, 80, 24, kWhiteOnCyan));
  EXPECT_EQ(harness->machine().console().Attribute(), kWhiteOnCyan);
}

TEST_F(ShowMessageTest, ArrowKeyLeavesItsScanCodePending) {
  // The key arrives as two codes, 0 and then 80. ShowMessage takes just the 0, so the next read
  // gets the 80 as if it were a key.
  Show(kDownKey, "disk read error");
  EXPECT_EQ(harness->state().last_key, 0);
  EXPECT_EQ(next_code, 80);
}

TEST(StatusRowTextTest, ATextLongerThanItsColumnsKeepsItsLastPartBehindDots) {
  struct Case {
    std::string text;
    std::uint8_t width;
    std::string shown;
  };
  const std::string path68 = "C:\\" + std::string(65, 'A');
  // 3 + 65 = 68 characters. The dots count towards the width: 69 characters become three dots and
  // the last 65.
  const Case cases[] = {
      {"C:\\", kStatusRowWidth, "C:\\"},
      {path68, kStatusRowWidth, path68},  // fills the box exactly
      {path68 + "B", kStatusRowWidth, "..." + path68.substr(4) + "B"},
      {path68, 67, "..." + path68.substr(4)},
      {std::string(81, 'X'), kStatusRowWidth, "..." + std::string(65, 'X')},
  };
  for (const Case& c : cases) {
    const PathString shown = StatusRowText(PathString(c.text.c_str()), c.width);
    EXPECT_EQ(AsString(shown), c.shown) << c.text;
    EXPECT_LE(shown.Length(), c.width) << c.text;
  }
}

TEST(AddLiveResultLineTest, TenthLineScrollsTheWindowAndGoesToItsLastRow) {
  MachineHarness h({});
  h.Run([](ProgramState& s) {
    for (std::int16_t n = 1; n <= 11; ++n) {
      WriteStoredLine(*s.result_log, n, PString("line ").Append(DecimalText(n)));
      AddLiveResultLine(s, n);
      if (n == 10) {
        EXPECT_EQ(s.result_window_row, 9);
      }
    }
  });
  EXPECT_EQ(h.Text(2, 9, 7), "line 3 ");
  EXPECT_EQ(h.Text(2, 16, 7), "line 10");
  EXPECT_EQ(h.Text(2, 17, 7), "line 11");
  EXPECT_EQ(h.AttributeAt(79, 17), kWhiteOnGray);
  EXPECT_NE(h.AttributeAt(80, 17), kWhiteOnGray);
  EXPECT_NE(h.AttributeAt(2, 18), kWhiteOnGray);
}

TEST(EndProgramTest, RestoresTheCursorShapeOfTheAdapterAndEndsWithZero) {
  for (auto [port_low, start_line, end_line] :
       {std::array<int, 3>{0xD4, 6, 7}, std::array<int, 3>{0xB4, 12, 13}}) {
    MachineHarness h({});
    // In the BIOS data area this is the low byte of the display controller's port: 0x3D4 for
    // colour, 0x3B4 for monochrome. It is set before Run so that EndProgram finds it.
    h.machine().memory_image()[0x463] = static_cast<std::uint8_t>(port_low);
    const int code = h.Run([](ProgramState& s) {
      HideCursor(s);
      EndProgram(s);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(h.machine().console().CursorStartLine(), start_line);
    EXPECT_EQ(h.machine().console().CursorEndLine(), end_line);
  }
}

}  // namespace
}  // namespace zub::test
