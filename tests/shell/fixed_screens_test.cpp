/*
 * Draws the title box, the virus list and the closing screen on a test machine and reads back
 * characters, colors and program state. An empty key script stops at the first wait, so the screen
 * can be examined while it is still up; a scripted key lets the routine finish and shows what it
 * leaves behind. The title tests also pass a sum of the title texts, which DrawTitleOf compares
 * with the texts it is given before the program may go on.
 */
#include "shell/fixed_screens.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "shell/integrity.h"
#include "kit/screen/screen_kit.h"
#include "support/machine_harness.h"

namespace zub::test {
namespace {

constexpr std::uint8_t kWhiteOnGray = Attribute(15, 7);

// Fixed texts keep the expected rows independent of the built-in title, company and contact; the
// other settings stay as built in.
BrandingSettings Branding(const char* contact) {
  BrandingSettings branding = kBranding;
  branding.title = "TEST TITLE 2.5";
  branding.company = "TEST MAKERS";
  branding.contact = contact;
  return branding;
}

TEST(DrawTitleTest, DrawsTheTitleBoxOnCyanAndResetsTheChoices) {
  MachineHarness h({});
  h.Run([](ProgramState& s) {
    // These values differ from the defaults, so the zeros and the 'A' checked below can only come
    // from DrawTitleOf.
    s.menu_choice = 4;
    s.drive_char = 'C';
    s.selected_drive = 2;
    const BrandingSettings branding = Branding("call 555");
    DrawTitleOf(s, branding, SumOfTitleTexts<char>(branding));
  });
  // The box is 36 columns wide and its shadow stands in column 37, so the plain cyan area starts
  // at column 38.
  EXPECT_EQ(h.Row(1), "TEST TITLE 2.5                      ▄");
  EXPECT_EQ(h.Row(2), "BY TEST MAKERS                      █");
  EXPECT_EQ(h.Row(3), "      call 555                      █");
  EXPECT_EQ(h.AttributeAt(1, 1), kWhiteOnGray);
  EXPECT_EQ(h.AttributeAt(36, 3), kWhiteOnGray);
  EXPECT_TRUE(h.AllBlank(38, 1, 80, 25, Attribute(15, 3)));
  EXPECT_EQ(h.state().menu_choice, 0);
  EXPECT_EQ(h.state().selected_drive, 0);
  EXPECT_EQ(h.state().drive_char, 'A');
}

TEST(DrawTitleTest, EmptyContactLeavesTheThirdRowBlank) {
  MachineHarness h({});
  h.Run([](ProgramState& s) {
    const BrandingSettings branding = Branding("");
    DrawTitleOf(s, branding, SumOfTitleTexts<char>(branding));
  });
  EXPECT_TRUE(h.AllBlank(1, 3, 36, 3, kWhiteOnGray));
}

// The sum belongs to "call 555", so changing one digit is enough to be noticed. The key script is
// empty: exit code 0 means that the program ended before WaitForKey, while the unaltered texts get
// as far as the wait and use up the script.
TEST(DrawTitleTest, AlteredTitleTextsEndTheProgram) {
  for (const char* contact : {"call 555", "call 556"}) {
    MachineHarness h({});
    const BrandingSettings built = Branding("call 555");
    const int code = h.Run([&](ProgramState& s) {
      DrawTitleOf(s, Branding(contact), SumOfTitleTexts<char>(built));
      WaitForKey(s);
    });
    const bool altered = std::string(contact) != built.contact;
    EXPECT_EQ(code, altered ? 0 : kScriptUsedUp) << contact;
    EXPECT_EQ(h.Row(1) == "PROGRAM ALTERED", altered) << contact;
  }
}

// The limits follow from the 36-column box: "BY " takes 3 columns from the company, which leaves
// 33, and the contact starts in column 7, which leaves 30.
TEST(DrawTitleTest, BuiltInTextsFitTheirPlaces) {
  EXPECT_LE(std::string(kBranding.title).size(), 36u);
  EXPECT_LE(std::string(kBranding.company).size(), 33u);
  EXPECT_LE(std::string(kBranding.contact).size(), 30u);
  for (const char* line : kBranding.distributor) EXPECT_LE(std::string(line).size(), 39u);
}

TEST(ShowVirusListTest, ShowsTheNamesInColumnsUntilAKey) {
  MachineHarness h({});
  h.Run([](ProgramState& s) {
    SetColors(s, 7, 3);
    ShowVirusList(s);
  });
  EXPECT_EQ(h.Text(1, 8, 1), "╔");
  EXPECT_EQ(h.AttributeAt(1, 8), Attribute(7, 3));
  EXPECT_EQ(h.Text(1, 9, 17), "║ gravity      ed");
  EXPECT_EQ(h.Text(67, 9, 8), "welcomeb");
  // Columns start 13 apart from column 3 on, except the sixth, which starts at 67 and not at 68.
  // Row 16 is the last one with names.
  for (auto [x, name] : {std::pair<int, const char*>{3, "shampo"}, {16, "ussr"}, {29, "natas"},
                         {42, "monkey"}, {55, "wytron"}, {67, "spirit"}}) {
    EXPECT_EQ(h.Text(static_cast<std::uint8_t>(x), 16, 6).substr(0, std::string(name).size()),
              name);
  }
  EXPECT_EQ(h.Text(42, 12, 5), "ashar");
  EXPECT_TRUE(h.AllBlank(2, 17, 79, 17, kWhiteOnGray));
}

// An arrow key arrives as two bytes, 0 and then the scan code. The list closes on the 0, and the
// 72 stays queued for the next WaitForKey, so whoever waits next receives it.
TEST(ShowVirusListTest, ClosingArrowLeavesItsScanCodeAndTheMiddleCyan) {
  MachineHarness h(Script({kUpKey}));
  std::uint8_t next = 0;
  h.Run([&](ProgramState& s) {
    ShowVirusList(s);
    next = WaitForKey(s);
  });
  EXPECT_EQ(h.state().last_key, 0);
  EXPECT_EQ(next, 72);
  EXPECT_TRUE(h.AllBlankOn(1, 8, 80, 18, 3));
}

// The folders are made in the constructor because each test hands setup to its MachineHarness,
// whose drives then already contain WIN and GAMES.
class ClosingScreenTest : public ::testing::Test {
 protected:
  ClosingScreenTest() {
    setup.drives = {FolderDrive('C'), FolderDrive('D')};
    std::filesystem::create_directories(std::filesystem::path(setup.drives[0].source) / "WIN");
    std::filesystem::create_directories(std::filesystem::path(setup.drives[1].source) / "GAMES");
  }
  // The start directory C:\WIN, then elsewhere on D:, then the closing screen.
  int Close(MachineHarness& h) {
    return h.Run([](ProgramState& s) {
      // Drives count from A = 0, so 2 is C: and 3 is D:. Leaving for another drive and directory
      // makes the return to C:\WIN visible.
      s.start_drive = 2;
      s.start_directory = "C:\\WIN";
      s.credit_text = PString("credit").PadTo(36);
      SetColors(s, 15, 7);
      s.p.dos.SelectDisk(3);
      s.p.dos.ChangeDirectory("GAMES");
      ClosingScreen(s);
    });
  }
  MachineSetup setup;
};

TEST_F(ClosingScreenTest, FramedCyanScreenWithTheCreditLine) {
  MachineHarness h({}, setup);
  ASSERT_EQ(Close(h), kScriptUsedUp);
  EXPECT_EQ(h.Text(1, 1, 2), "╔═");
  EXPECT_EQ(h.Text(80, 23, 1), "╝");
  EXPECT_EQ(h.AttributeAt(40, 12), Attribute(15, 3));
  // "Developed by " takes 13 columns and the padded credit 36, so the cyan part ends at column 49
  // and the gray starts at 50.
  EXPECT_EQ(h.Text(1, 24, 50), "Developed by credit" + std::string(31, ' '));
  EXPECT_EQ(h.AttributeAt(49, 24), Attribute(15, 3));
  EXPECT_EQ(h.AttributeAt(50, 24), kWhiteOnGray);
  EXPECT_TRUE(h.AllBlank(1, 25, 80, 25, kWhiteOnGray));
}

TEST_F(ClosingScreenTest, KeyLeavesABlackScreenAndTheStartDirectory) {
  MachineHarness h({' '}, setup);
  ASSERT_EQ(Close(h), 0);
  EXPECT_TRUE(h.AllBlank(1, 1, 80, 25, Attribute(15, 0)));
  EXPECT_EQ(h.CurrentDirectory(), "C:\\WIN");
}

// The directory disappears before Close runs, so the change back to it fails. The run then ends
// with code 1, and the report names the start directory.
TEST_F(ClosingScreenTest, VanishedStartDirectoryStopsWithAnIoError) {
  MachineHarness h({' '}, setup);
  std::filesystem::remove(std::filesystem::path(setup.drives[0].source) / "WIN");
  EXPECT_EQ(Close(h), 1);
  EXPECT_NE(h.machine().io_error_report().find("start directory"), std::string::npos);
}

}  // namespace
}  // namespace zub::test
