/*
 * Fills the result log with numbered lines, runs ViewList over them and reads back which lines the
 * nine-row window shows and which one is highlighted. Most checks let the key script run out, so
 * the window stays up with its last state; the others end with Enter or Esc and look at the
 * returned line, the selected index or the cleared rows. ViewList learns the number of lines from
 * counters.found, which must be set before the call.
 */
#include "shell/list_viewer.h"

#include <gtest/gtest.h>

#include "kit/line_store.h"
#include "support/machine_harness.h"

namespace zub::test {
namespace {

constexpr std::uint8_t kBlackOnGray = Attribute(0, 7);
constexpr std::uint8_t kWhiteOnGray = Attribute(15, 7);

// ViewList over count lines "line 1", "line 2", ...; a used-up script
// leaves the viewer waiting with its screen as it is.
struct ViewerRun {
  // The result is assigned only when ViewList returns; after a used-up script it is still empty.
  ViewerRun(int count, Keys keys) : h(std::move(keys)) {
    exit_code = h.Run([&](ProgramState& s) {
      for (std::int16_t n = 1; n <= count; ++n) {
        WriteStoredLine(*s.result_log, n, PString("line ").Append(DecimalText(n)));
      }
      s.counters.found = static_cast<std::int16_t>(count);
      result = AsString(ViewList(s));
    });
  }

  // The line numbers shown on window rows 1..9 (0 for a blank row).
  std::vector<int> Shown() const {
    std::vector<int> numbers;
    for (std::uint8_t y = 9; y <= 17; ++y) {
      // Window row 1 is screen row 9. Eight cells from column 2 hold "line " and up to three
      // digits, and stoi stops at the blanks after the number.
      const std::string text = h.Text(2, y, 8);
      numbers.push_back(text.rfind("line ", 0) == 0 ? std::stoi(text.substr(5)) : 0);
    }
    return numbers;
  }
  // The window row (1..9) drawn highlighted; 0 when none or several are.
  int HighlightedRow() const {
    int row = 0;
    for (std::uint8_t y = 9; y <= 17; ++y) {
      if (h.AttributeAt(2, y) != kBlackOnGray) continue;
      if (row != 0) return 0;
      row = y - 8;
    }
    return row;
  }

  MachineHarness h;
  int exit_code = 0;
  std::string result;
};

// Rows below the last line count as 0, as in Shown(), so the result has nine entries for ranges of
// up to nine lines.
std::vector<int> Lines(int first, int last) {
  std::vector<int> numbers;
  for (int n = first; n <= last; ++n) numbers.push_back(n);
  while (numbers.size() < 9) numbers.push_back(0);
  return numbers;
}

TEST(ViewListTest, OneLineStaysHighlightedAndEnterOrEscReturnsIt) {
  const Keys moves = Script({kDownKey, kUpKey, kPageDownKey, kPageUpKey});
  for (const Keys& end : {kEnterKey, kEscKey}) {
    ViewerRun run(1, Script({moves, end}));
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.h.state().selected_index, 1);
    EXPECT_EQ(run.result, "line 1");
  }
}

TEST(ViewListTest, FiveLinesPageDownShowsTheLastAlone) {
  ViewerRun down(5, kPageDownKey);
  EXPECT_EQ(down.Shown(), Lines(5, 5));
  EXPECT_EQ(down.HighlightedRow(), 1);

  ViewerRun back(5, Script({kPageDownKey, kPageUpKey}));
  EXPECT_EQ(back.Shown(), Lines(1, 5));
  EXPECT_EQ(back.HighlightedRow(), 5);
}

TEST(ViewListTest, ThirtyLinesScrollByLineAndByPage) {
  ViewerRun nine(30, Repeat(kDownKey, 9));
  EXPECT_EQ(nine.Shown(), Lines(2, 10));
  EXPECT_EQ(nine.HighlightedRow(), 9);

  ViewerRun page(30, Script({Repeat(kDownKey, 9), kPageDownKey}));
  EXPECT_EQ(page.Shown(), Lines(10, 18));
  EXPECT_EQ(page.HighlightedRow(), 9);

  ViewerRun back(30, Script({Repeat(kDownKey, 9), kPageDownKey, kPageUpKey}));
  EXPECT_EQ(back.Shown(), Lines(1, 9));
  EXPECT_EQ(back.HighlightedRow(), 9);

  ViewerRun up(30, Script({Repeat(kDownKey, 9), kUpKey, kUpKey}));
  EXPECT_EQ(up.Shown(), Lines(2, 10));
  EXPECT_EQ(up.HighlightedRow(), 7);

  ViewerRun up_past_top(30, Script({Repeat(kDownKey, 9), Repeat(kUpKey, 9)}));
  EXPECT_EQ(up_past_top.Shown(), Lines(1, 9)) << "a blank line was inserted for line 1";
  EXPECT_EQ(up_past_top.HighlightedRow(), 1);
}

TEST(ViewListTest, EdgesOfTheListChangeNothing) {
  ViewerRun top(5, Repeat(kUpKey, 3));
  EXPECT_EQ(top.Shown(), Lines(1, 5));
  EXPECT_EQ(top.HighlightedRow(), 1);

  ViewerRun bottom(5, Repeat(kDownKey, 6));
  EXPECT_EQ(bottom.Shown(), Lines(1, 5));
  EXPECT_EQ(bottom.HighlightedRow(), 5);
}

TEST(ViewListTest, CapitalLettersActAsTheirScanCodesAndSmallOnesDoNot) {
  struct Case {
    Keys keys;
    std::int16_t index;
  };
  for (const Case& c : {Case{{'P', 'P', 13}, 3}, Case{{'p', 'P', 13}, 2}, Case{{'Q', 13}, 17},
                        Case{{'Q', 'H', 'I', 13}, 9}, Case{{3, 3, 'P', 13}, 2}}) {
    ViewerRun run(30, c.keys);
    EXPECT_EQ(run.h.state().selected_index, c.index);
  }
}

// Code 3 is read like any other unknown key: the viewer goes on to wait for the next one, and so
// the script runs out.
TEST(ViewListTest, CtrlCDoesNotEndTheViewer) {
  ViewerRun run(30, {3});
  EXPECT_EQ(run.exit_code, kScriptUsedUp);
  EXPECT_EQ(run.HighlightedRow(), 1);
}

TEST(ViewListTest, DrawsFrameAndLinesAndClearsItsRowsAtTheEnd) {
  ViewerRun open(3, {});
  EXPECT_EQ(open.h.Text(1, 8, 2), "╔═");
  EXPECT_EQ(open.h.Text(80, 18, 1), "╝");
  EXPECT_EQ(open.h.AttributeAt(3, 10), kWhiteOnGray);
  EXPECT_EQ(open.h.AttributeAt(79, 17), kWhiteOnGray);

  ViewerRun closed(3, Script({kDownKey, kEscKey}));
  EXPECT_EQ(closed.result, "line 2");
  // Besides its own frame, rows 8 to 18, the viewer clears rows 23 and 24 before it returns.
  EXPECT_TRUE(closed.h.AllBlankOn(1, 8, 80, 18, 3));
  EXPECT_TRUE(closed.h.AllBlankOn(1, 23, 80, 24, 3));
}

}  // namespace
}  // namespace zub::test
