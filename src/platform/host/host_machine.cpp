/*
 * Runs a program against a simulated PC and answers its keyboard, speaker, timer and memory calls.
 * Run passes the program platform_, whose journal, backup and BIOS parts are small ports that hand
 * calls on. Key polls, key reads and pauses first look for an end request, and End leaves the
 * program by a long jump back into Run. The simulated time moves only in Pause, and KeyWaiting
 * uses it, with the DOS call and screen change counts, to tell a wait for a key from a passing
 * poll.
 */
#include "platform/host/host_machine.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <thread>

#include "platform/host/cp437.h"

namespace zub::host {

namespace {

constexpr std::uint8_t kNormalAttribute = 0x07;
// DOS's sector buffer, in an upper memory block as when DOS keeps its
// buffers high: outside the conventional memory the memory scan searches.
constexpr std::uint16_t kSectorBufferSegment = 0xC800;
constexpr std::uint16_t kSectorBufferOffset = 0x0000;
constexpr int kIdleWaitMs = 20;          // a wait loop sleeps this long per poll
constexpr std::uint64_t kRefreshUs = 30000;  // drawing between waits, at most
constexpr int kKeysUsedUpCode = 3;

// The mounts with the machine's BIOS disks for the image drives.
std::vector<DriveMount> OnDiskBus(std::vector<DriveMount> mounts, BiosDiskBus& bus) {
  for (DriveMount& mount : mounts) mount.bios = &bus;
  return mounts;
}

std::uint64_t MonotonicUs() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

// The timeout is ignored, as a script's next code is there at once or not at all. Pacing is not
// enforced here: KeyWaiting asks OnlyWhenWaited before it polls.
bool ScriptKeys::Poll(int, std::uint8_t& code) {
  if (next_ >= codes_.size()) return false;
  code = codes_[next_++];
  return true;
}

// A fixed object for platform_ to be built with, so that SetJournal can change the target later.
// Without a target the calls are dropped.
class HostMachine::JournalPort final : public RunJournal {
 public:
  void RunStarted(char scan_mode, const PString& start_path) override {
    if (target != nullptr) target->RunStarted(scan_mode, start_path);
  }
  void ResultLine(const PString& line, const PString& subject) override {
    if (target != nullptr) target->ResultLine(line, subject);
  }
  void NotScanned(const PString& subject, const char* message) override {
    if (target != nullptr) target->NotScanned(subject, message);
  }
  void RunEnded(RunEnd end, std::uint16_t files, const char* message) override {
    if (target != nullptr) target->RunEnded(end, files, message);
  }
  void CleaningOutcome(CleanOutcome outcome) override {
    if (target != nullptr) target->CleaningOutcome(outcome);
  }
  void FindFacts(std::int16_t entry, std::int32_t position) override {
    if (target != nullptr) target->FindFacts(entry, position);
  }
  RunJournal* target = nullptr;
};

// Without a backup store every file may be changed.
class HostMachine::BackupPort final : public Backup {
 public:
  bool KeepOriginal(const PString& name) override {
    return target == nullptr || target->KeepOriginal(name);
  }
  Backup* target = nullptr;
};

class HostMachine::MachineBios final : public Bios {
 public:
  MachineBios(HostDos& dos, BiosDiskBus& disks) : dos_(dos), disks_(disks) {}
  // Bits 6-7: diskette drives - 1; bit 0: diskette drives installed; bits
  // 4-5: 80x25 colour.
  std::uint16_t EquipmentList() override {
    int floppies = dos_.diskette_drives();
    std::uint16_t word = 0x0020;
    // One drive gives 0021h, two give 0061h; with none, bit 0 and the count bits stay 0.
    if (floppies > 0) word = static_cast<std::uint16_t>(word | 0x0001 | ((floppies - 1) << 6));
    return word;
  }
  // Interrupt 13h: whatever handler the vector holds now.
  void DiskService(DiskRegisters& registers) override { disks_.Vector()->Handle(registers); }

 private:
  HostDos& dos_;
  BiosDiskBus& disks_;
};

// Members are built in the order the header declares them: disk_bus_ before dos_, whose mounts
// point to it, and the ports before platform_, which dereferences them. The handler given to dos_
// uses journal_, which is built later, so it must not be called while dos_ is under construction.
HostMachine::HostMachine(MachineConfig config, std::unique_ptr<KeySource> keys,
                         std::unique_ptr<Display> display)
    : config_(std::move(config)),
      keys_(std::move(keys)),
      display_(std::move(display)),
      console_(cells_, kNormalAttribute),
      dos_(OnDiskBus(config_.drives, disk_bus_), config_.free_memory,
           [this](int code, const char* report) {
             // The report must not be null, as it is assigned to a string; an empty one ends the
             // run without a journal entry.
             io_error_report_ = report;
             if (!io_error_report_.empty()) journal_->RunEnded(RunEnd::kIoError, 0, report);
             End(code);
           }),
      bios_(std::make_unique<MachineBios>(dos_, disk_bus_)),
      journal_(std::make_unique<JournalPort>()),
      backup_(std::make_unique<BackupPort>()),
      memory_(config_.memory.empty() ? SimulatedMemory({}) : std::move(config_.memory)),
      platform_{console_, *this, *this, dos_, *bios_, *this, *journal_, *backup_} {
  for (std::uint16_t i = 0; i < kScreenCellBytes; i += 2) {
    cells_[i] = ' ';
    cells_[i + 1] = kNormalAttribute;
  }
  // A short image is filled up with zeros and a long one cut. This must come before the sector
  // buffer is placed, since resizing can move the bytes its pointer refers to.
  memory_.resize(kRealMemoryBytes, 0);
  dos_.SetListOfLists(config_.list_of_lists);
  // The vector starts at the machine's own disk service; the image drives
  // move their sectors through whatever it holds.
  dos_.SetDiskServiceVector(&disk_bus_.service());
  disk_bus_.SetVectorSource([this] { return dos_.GetDiskServiceVector(); });
  disk_bus_.PlaceSectorBuffer(
      {memory_.data() + std::uint32_t{kSectorBufferSegment} * 16u + kSectorBufferOffset,
       kSectorBufferSegment, kSectorBufferOffset});
}

// Defined here because the port classes, which the unique_ptr members delete, are complete only in
// this file.
HostMachine::~HostMachine() = default;

void HostMachine::SetJournal(RunJournal* journal) { journal_->target = journal; }

void HostMachine::SetBackup(Backup* backup) { backup_->target = backup; }

int HostMachine::Run(const std::function<void(const Platform&)>& program) {
  running_ = true;
  // A direct call yields 0; the jump from End arrives here with 1 and skips the block, so the exit
  // code End stored is kept and CommitDrives is not called.
  if (setjmp(end_jump_) == 0) {
    program(platform_);
    exit_code_ = 0;
    dos_.CommitDrives();  // the run is over: what it wrote lasts
  }
  running_ = false;
  RefreshDisplay(false);
  return exit_code_;
}

// Only valid while Run is active and on its thread, as the jump needs Run's frame. Other threads
// use RequestEnd.
void HostMachine::End(int exit_code) {
  exit_code_ = exit_code;
  dos_.RestDrives();
  std::longjmp(end_jump_, 1);
}

void HostMachine::EndIfRequested() {
  // 0 means no request, so an end with exit code 0 cannot be asked for this way.
  if (int code = end_request_.load(); code != 0) EndInTheMiddle(RunEnd::kSignal, code);
}

void HostMachine::EndInTheMiddle(RunEnd end, int exit_code) {
  // The journal is told first because End does not return.
  journal_->RunEnded(end, 0, nullptr);
  End(exit_code);
}

void HostMachine::EndForWantOfKeys() { EndInTheMiddle(RunEnd::kKeysUsedUp, kKeysUsedUpCode); }

void HostMachine::RefreshDisplay(bool throttled) {
  if (display_ == nullptr || console_.Changes() == refreshed_changes_) return;
  std::uint64_t now = MonotonicUs();
  // A skipped drawing leaves refreshed_changes_ alone, so a later call still sees the change and
  // draws it.
  if (throttled && now - last_refresh_us_ < kRefreshUs) return;
  display_->Refresh(console_);
  refreshed_changes_ = console_.Changes();
  last_refresh_us_ = now;
}

bool HostMachine::TakeKey(int timeout_ms) {
  // A key already held is not added to, so pending_ never has more than one code.
  if (!pending_.empty()) return true;
  if (keys_ == nullptr) return false;
  std::uint8_t code = 0;
  if (!keys_->Poll(timeout_ms, code)) return false;
  pending_.push_back(code);
  return true;
}

bool HostMachine::KeyWaiting() {
  EndIfRequested();
  std::uint64_t activity = dos_.calls() + console_.Changes() + clock_ms_;
  // Equal sums mean no DOS call, screen change or pause came between two polls. A loop that pauses
  // between its polls therefore counts as passing.
  bool in_wait_loop = activity == activity_at_last_poll_;
  activity_at_last_poll_ = activity;
  if (!pending_.empty()) return true;
  bool passing_poll_of_paced_keys = !in_wait_loop && keys_ != nullptr && keys_->OnlyWhenWaited();
  if (!passing_poll_of_paced_keys && TakeKey(0)) return true;
  if (!in_wait_loop) {
    RefreshDisplay(true);
    return false;
  }
  // The program polls in a loop: it waits for a key.
  if (keys_ == nullptr || keys_->Exhausted()) EndForWantOfKeys();
  dos_.ForgetReadAhead();
  RefreshDisplay(false);
  // Waiting here for up to 20 ms keeps a polling loop from using the processor without rest.
  return TakeKey(kIdleWaitMs);
}

std::uint8_t HostMachine::ReadKey() {
  EndIfRequested();
  // Blocks until a code comes, in slices of 20 ms so that an end request is noticed between them.
  if (!TakeKey(0)) {
    if (keys_ == nullptr || keys_->Exhausted()) EndForWantOfKeys();
    dos_.ForgetReadAhead();
    RefreshDisplay(false);
    while (!TakeKey(kIdleWaitMs)) EndIfRequested();
  }
  std::uint8_t code = pending_.front();
  pending_.erase(pending_.begin());
  // No real sum is expected to reach this value, so the next KeyWaiting counts as a passing poll
  // even if nothing else happened since.
  activity_at_last_poll_ = ~0ull;
  return code;
}

void HostMachine::StartTone(std::uint16_t hz) {
  if (hz <= 18) return;
  sound_.Start(hz);
}

void HostMachine::StopTone() { sound_.Stop(); }

void HostMachine::Pause(std::uint16_t ms) {
  EndIfRequested();
  // Gets the time at which the pause starts, so the clock is moved on only afterwards.
  sound_.Advance(clock_ms_, ms);
  clock_ms_ += ms;
  if (config_.virtual_clock) return;
  RefreshDisplay(false);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Addresses past the first megabyte wrap around to 0, as on the 8086.
std::uint8_t HostMachine::ReadByte(std::uint16_t segment, std::uint16_t offset) {
  // The mask works because the size is a power of two: FFFF:0010 gives 100000h, which becomes 0.
  std::uint32_t address = (std::uint32_t{segment} * 16u + offset) & (kRealMemoryBytes - 1);
  return memory_[address];
}

void HostMachine::Read(std::uint16_t segment, std::uint16_t offset, std::uint8_t* dst,
                       std::uint16_t count) {
  std::uint32_t address = (std::uint32_t{segment} * 16u + offset) & (kRealMemoryBytes - 1);
  // For 32 bytes from FFFF:0000, 16 come from FFFF0h and the other 16 from address 0. A 16-bit
  // count can wrap only once.
  std::uint32_t before_wrap = std::min<std::uint32_t>(count, kRealMemoryBytes - address);
  std::memcpy(dst, memory_.data() + address, before_wrap);
  std::memcpy(dst + before_wrap, memory_.data(), count - before_wrap);
}

// The qualified name is needed: a plain ScreenText would find this member instead of the free
// function.
std::string HostMachine::ScreenText() const { return zub::host::ScreenText(console_.Cells()); }

std::string HostMachine::ScreenDump() const { return zub::host::ScreenDump(console_.Cells()); }

}  // namespace zub::host
