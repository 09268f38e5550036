// The host machine's keyboard rules: how a key script is handed over and
// how a used-up script ends the program.
#include "platform/host/host_machine.h"

#include <gtest/gtest.h>

namespace zub::host {
namespace {

std::uint8_t WaitAndRead(const Platform& p) {
  while (!p.keyboard.KeyWaiting()) {
  }
  return p.keyboard.ReadKey();
}

struct Seen {
  bool passing_poll = false;
  std::uint8_t waited = 0;
};

Seen RunPollThenWait(ScriptKeys::Delivery delivery, int& exit_code) {
  HostMachine machine(MachineConfig{{}, 600 * 1024, true, {}, kDosListOfLists},
                      std::make_unique<ScriptKeys>(std::vector<std::uint8_t>{'a', 'b'}, delivery),
                      nullptr);
  Seen seen;
  exit_code = machine.Run([&seen](const Platform& p) {
    p.console.WriteText("working");  // work between two polls: a passing poll
    seen.passing_poll = p.keyboard.KeyWaiting();
    p.console.WriteText("more work");
    seen.waited = WaitAndRead(p);
    WaitAndRead(p);
    WaitAndRead(p);  // the script is used up: the program ends here
  });
  return seen;
}

TEST(HostMachineKeysTest, PacedScriptIsHandedOverOnlyToWaits) {
  int exit_code = -1;
  Seen seen = RunPollThenWait(ScriptKeys::Delivery::kPacedByWaits, exit_code);
  EXPECT_FALSE(seen.passing_poll);
  EXPECT_EQ(seen.waited, 'a');
  EXPECT_EQ(exit_code, 3);
}

TEST(HostMachineKeysTest, TypedAheadScriptIsSeenByEveryPoll) {
  int exit_code = -1;
  Seen seen = RunPollThenWait(ScriptKeys::Delivery::kTypedAhead, exit_code);
  EXPECT_TRUE(seen.passing_poll);
  EXPECT_EQ(seen.waited, 'a');
  EXPECT_EQ(exit_code, 3);
}

}  // namespace
}  // namespace zub::host
