// The DOS path the drives and the DOS layer pass around.
#include "platform/host/dos_drive.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace zub::host {
namespace {

// Takes one DosPath through a row of pushes and pops and compares its joined text, last name and
// parent after each step. The path carries over from row to row, so the order of the rows matters.
TEST(DosPath, KnowsItsLastComponentThroughPushesAndPops) {
  struct Step {
    const char* push;  // null: pop
    const char* joined;
    const char* name;
    const char* parent;
  };
  const Step steps[] = {
      {"GAMES", "GAMES", "GAMES", ""},
      {"OLD", "GAMES\\OLD", "OLD", "GAMES"},
      {"X.EXE", "GAMES\\OLD\\X.EXE", "X.EXE", "GAMES\\OLD"},
      {nullptr, "GAMES\\OLD", "OLD", "GAMES"},
      {nullptr, "GAMES", "GAMES", ""},
      {"LONGNA~1.EXE", "GAMES\\LONGNA~1.EXE", "LONGNA~1.EXE", "GAMES"},
      {nullptr, "GAMES", "GAMES", ""},
      {nullptr, "", "", ""},
      {"A.COM", "A.COM", "A.COM", ""},
  };
  DosPath path;
  EXPECT_TRUE(path.IsRoot());
  for (const Step& step : steps) {
    if (step.push != nullptr) {
      path.Push(step.push);
    } else {
      path.Pop();
    }
    EXPECT_EQ(path.Joined(), step.joined);
    EXPECT_EQ(path.Name(), step.name) << step.joined;
    EXPECT_EQ(path.ParentJoined(), step.parent) << step.joined;
    // The parent is read twice, as text and as a path of its own, and both must agree. For a
    // single component such as GAMES both are empty, which is also what the root gives.
    EXPECT_EQ(path.Parent().Joined(), step.parent) << step.joined;
  }
  const DosPath literal{"GAMES", "OLD", "X.EXE"};
  EXPECT_EQ(literal.Components(), (std::vector<std::string_view>{"GAMES", "OLD", "X.EXE"}));
  EXPECT_EQ(literal.Parent(), (DosPath{"GAMES", "OLD"}));
  EXPECT_TRUE(DosPath().Components().empty());
}

}  // namespace
}  // namespace zub::host
