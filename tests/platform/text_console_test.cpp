#include "platform/text_console.h"

#include <gtest/gtest.h>

namespace zub {
namespace {

TEST(TextConsoleTest, WritesAtWindowRelativePositions) {
  std::uint8_t cells[kScreenCellBytes] = {};
  TextConsole console(cells, 0x07);
  console.SetTextMode();
  console.SetWindow(2, 23, 79, 23);
  console.MoveCursor(32, 1);
  console.WriteText("X");
  EXPECT_EQ(console.CharAt(33, 23), 'X');
}

}  // namespace
}  // namespace zub
