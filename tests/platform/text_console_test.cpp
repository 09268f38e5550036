/*
 * Writes to a TextConsole and reads characters, attributes and the cursor back to check its
 * window, scrolling and colour rules. The fixture gives the console a cell array of its own and
 * sets text mode before the test body runs. Window corners and the cells read back are screen
 * positions counted from 1, while MoveCursor counts from the window's top left corner, so an
 * expected cell is the corner plus the cursor position less one.
 */
#include "platform/text_console.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace zub {
namespace {

class TextConsoleTest : public ::testing::Test {
 protected:
  TextConsoleTest() { console.SetTextMode(); }

  std::string Row(std::uint8_t y, std::uint8_t x, std::uint8_t count) const {
    std::string text;
    for (std::uint8_t k = 0; k < count; ++k) {
      text.push_back(static_cast<char>(console.CharAt(static_cast<std::uint8_t>(x + k), y)));
    }
    return text;
  }

  // A 3x3 window at columns 10-12, rows 5-7 holding "abc", "def", "gh".
  void FillSmallWindow() {
    // Nine cells take eight characters, which leaves the cursor on the last cell, still inside the
    // window.
    console.SetWindow(10, 5, 12, 7);
    console.WriteText("abcdefgh");
  }

  // Declared before the console because members are initialised in this order and the console is
  // handed the array.
  std::uint8_t cells[kScreenCellBytes] = {};
  TextConsole console{cells, 0x07};
};

TEST_F(TextConsoleTest, PositionsAreRelativeToTheWindowAndOutsideOnesAreIgnored) {
  console.SetWindow(2, 23, 79, 23);
  // Column 2 + 32 - 1 = 33, row 23 + 1 - 1 = 23.
  console.MoveCursor(32, 1);
  console.WriteText("X");
  EXPECT_EQ(console.CharAt(33, 23), 'X');

  // The window is 78 columns wide and one row high. The three moves after this one are dropped, so
  // Y lands at column 2 + 5 - 1 = 6.
  console.MoveCursor(5, 1);
  console.MoveCursor(79, 1);  // one column past the window
  console.MoveCursor(1, 2);   // one row below it
  console.MoveCursor(0, 1);
  console.WriteText("Y");
  EXPECT_EQ(console.CharAt(6, 23), 'Y');
}

TEST_F(TextConsoleTest, InvalidWindowIsIgnored) {
  console.SetWindow(10, 5, 20, 6);
  // In turn: column 0, left past right, column 81, row 26, and top below bottom.
  for (auto [x1, y1, x2, y2] : {std::array<int, 4>{0, 1, 5, 5}, {5, 5, 4, 5}, {1, 1, 81, 25},
                                 {1, 20, 80, 26}, {1, 6, 80, 5}}) {
    console.SetWindow(static_cast<std::uint8_t>(x1), static_cast<std::uint8_t>(y1),
                      static_cast<std::uint8_t>(x2), static_cast<std::uint8_t>(y2));
  }
  // Lands on column 19, row 6 only if the window from (10, 5) is still in force.
  console.MoveCursor(10, 2);
  console.WriteText("Z");
  EXPECT_EQ(console.CharAt(19, 6), 'Z');
}

TEST_F(TextConsoleTest, WritingWrapsAtTheWindowEdgeAndTheLastCellScrollsOnlyTheWindow) {
  console.WriteText("outside");
  FillSmallWindow();
  EXPECT_EQ(Row(5, 10, 3), "abc");
  EXPECT_EQ(Row(7, 10, 3), "gh ");
  console.WriteText("ij");  // 'i' fills the last cell: the cursor leaves the window
  EXPECT_EQ(Row(5, 10, 3), "def");
  EXPECT_EQ(Row(6, 10, 3), "ghi");
  EXPECT_EQ(Row(7, 10, 3), "j  ");
  EXPECT_EQ(Row(1, 1, 7), "outside");
  // Column 13 is the first one right of the window.
  EXPECT_EQ(console.CharAt(13, 5), ' ');
}

TEST_F(TextConsoleTest, LineEndMovesToTheNextRowAndScrollsOnTheBottomRow) {
  FillSmallWindow();
  console.MoveCursor(2, 2);
  console.LineEnd();
  EXPECT_EQ(console.CursorScreenColumn(), 10);
  EXPECT_EQ(console.CursorScreenRow(), 7);
  // The cursor is already on the bottom row, so the text moves up a row and the cursor stays.
  console.LineEnd();
  EXPECT_EQ(Row(5, 10, 3), "def");
  EXPECT_EQ(Row(6, 10, 3), "gh ");
  EXPECT_EQ(Row(7, 10, 3), "   ");
  EXPECT_EQ(console.CursorScreenRow(), 7);
}

TEST_F(TextConsoleTest, InsertAndDeleteLineMoveTheRowsBelowTheCursor) {
  FillSmallWindow();
  console.SetBackground(1);
  console.MoveCursor(1, 2);
  // "def" moves down a row and "gh" is pushed out of the window. The new row takes the current
  // attribute, background 1 with text 7: 0x17.
  console.InsertLine();
  EXPECT_EQ(Row(5, 10, 3), "abc");
  EXPECT_EQ(Row(6, 10, 3), "   ");
  EXPECT_EQ(Row(7, 10, 3), "def");
  EXPECT_EQ(console.AttributeAt(11, 6), 0x17);

  console.MoveCursor(1, 1);
  console.DeleteLine();
  EXPECT_EQ(Row(5, 10, 3), "   ");
  EXPECT_EQ(Row(6, 10, 3), "def");
  EXPECT_EQ(Row(7, 10, 3), "   ");
  EXPECT_EQ(console.AttributeAt(12, 7), 0x17);
  EXPECT_EQ(console.CharAt(13, 6), ' ');  // beside the window nothing moved
}

TEST_F(TextConsoleTest, ColourValuesAboveFifteenBlinkAndBackgroundKeepsThreeBits) {
  struct Case {
    std::uint8_t text, background, attribute;
  };
  // 111 is 0x6F: the low four bits give 0x0F, a value above 15 adds the blink bit 0x80, and
  // background 3 adds 0x30, together 0xBF. Background 9 keeps its low three bits, 1, hence 0x1E.
  for (const Case& c : {Case{111, 3, 0xBF}, Case{15, 15, 0x7F}, Case{16 + 4, 0, 0x84},
                        Case{0, 7, 0x70}, Case{14, 9, 0x1E}}) {
    console.SetTextColor(c.text);
    console.SetBackground(c.background);
    EXPECT_EQ(console.Attribute(), c.attribute) << int{c.text} << " on " << int{c.background};
  }
  console.SetTextColor(111);
  console.SetTextColor(15);
  EXPECT_EQ(console.Attribute() & 0x80, 0) << "a colour up to 15 ends the blinking";
}

TEST_F(TextConsoleTest, ClearWindowFillsInTheCurrentAttributeAndHomesTheCursor) {
  console.SetTextColor(15);
  console.SetBackground(3);
  console.SetWindow(2, 9, 79, 17);
  console.MoveCursor(5, 5);
  console.ClearWindow();
  // Starts at the window's corner although the cursor stood at (5, 5) before the clearing.
  console.WriteNumber(-1234);
  EXPECT_EQ(Row(9, 2, 5), "-1234");
  EXPECT_EQ(console.AttributeAt(79, 17), 0x3F);
  // Column 80 and row 18 lie just outside the window and keep the attribute set by text mode.
  EXPECT_EQ(console.AttributeAt(80, 17), 0x07);
  EXPECT_EQ(console.AttributeAt(2, 18), 0x07);
}

TEST_F(TextConsoleTest, TextModeResetsWindowAndAttribute) {
  console.SetTextColor(14);
  console.SetWindow(2, 9, 79, 17);
  console.SetTextMode();
  // This position exists only in a full-screen window, so the move also shows that the small
  // window is gone.
  console.MoveCursor(80, 25);
  console.WriteChar('E');
  EXPECT_EQ(console.CharAt(80, 24), 'E') << "the bottom right cell scrolls the whole screen";
  EXPECT_EQ(console.AttributeAt(80, 24), 0x07);
}

}  // namespace
}  // namespace zub
