// The host machine's keyboard rules: how a key script is handed over, how a
// used-up script ends the program, and what the drives learn of a wait.
#include "platform/host/host_machine.h"

#include <gtest/gtest.h>

#include "support/memory_drive.h"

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

// A drive that counts how often it was told to drop what it read ahead.
class ForgetCounting final : public DosDrive {
 public:
  ForgetCounting(std::unique_ptr<DosDrive> drive, int& forgets)
      : drive_(std::move(drive)), forgets_(forgets) {}
  DriveResult List(const DosPath& dir, std::shared_ptr<const DirectoryListing>& listing) override {
    return drive_->List(dir, listing);
  }
  DriveResult Stat(const DosPath& path, DosDirEntry& entry) override {
    return drive_->Stat(path, entry);
  }
  DriveResult Open(const DosPath& path, bool for_writing,
                   std::unique_ptr<DriveFile>& file) override {
    return drive_->Open(path, for_writing, file);
  }
  DriveResult Delete(const DosPath& path) override { return drive_->Delete(path); }
  DriveResult SetAttributes(const DosPath& path, std::uint8_t attributes) override {
    return drive_->SetAttributes(path, attributes);
  }
  bool WriteProtected() const override { return drive_->WriteProtected(); }
  DriveResult ReadSectors(std::uint32_t sector, std::uint16_t count,
                          std::uint8_t* buffer) override {
    return drive_->ReadSectors(sector, count, buffer);
  }
  DriveResult WriteSectors(std::uint32_t sector, std::uint16_t count,
                           const std::uint8_t* buffer) override {
    return drive_->WriteSectors(sector, count, buffer);
  }
  DriveResult Allocation(DriveAllocation& allocation) override {
    return drive_->Allocation(allocation);
  }
  std::string HostPathOf(const DosPath& path) override { return drive_->HostPathOf(path); }
  void ForgetReadAhead() override { ++forgets_; }

 private:
  std::unique_ptr<DosDrive> drive_;
  int& forgets_;
};

// A user at the keyboard: a key comes only once the program has waited for
// it a while.
class SlowUser final : public KeySource {
 public:
  bool Poll(int timeout_ms, std::uint8_t& code) override {
    if (timeout_ms == 0 || typed_) return false;
    typed_ = true;
    code = 'y';
    return true;
  }
  bool Exhausted() const override { return typed_; }

 private:
  bool typed_ = false;
};

TEST(HostMachineKeysTest, AWaitForAKeyDropsWhatTheDrivesReadAhead) {
  // The user may change the disks while the program waits for a key: the
  // drives drop what they read ahead then, and not at a passing poll.
  test::MemoryDisk disk;
  disk.WriteFile("A.COM", {1, 2, 3});
  int forgets = 0;
  DriveMount mount = disk.Mount('C');
  mount.open = [open = mount.open, &forgets] {
    return std::make_unique<ForgetCounting>(open(), forgets);
  };
  HostMachine machine(MachineConfig{{mount}, 600 * 1024, true, {}, kDosListOfLists},
                      std::make_unique<SlowUser>(), nullptr);
  int before_the_wait = -1;
  std::uint8_t key = 0;
  machine.Run([&](const Platform& p) {
    SearchRecord record;
    p.dos.FindFirst("*.*", 0, record);
    p.keyboard.KeyWaiting();  // a poll between two pieces of work: no wait
    p.console.WriteText("working");
    before_the_wait = forgets;
    key = WaitAndRead(p);
  });
  EXPECT_EQ(before_the_wait, 0);
  EXPECT_EQ(key, 'y');
  EXPECT_GE(forgets, 1);
}

}  // namespace
}  // namespace zub::host
