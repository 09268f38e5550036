// The simulated PC on Linux: text screen, keyboard, speaker and timer, DOS
// and BIOS services and real-mode memory behind the platform interfaces.
// The launcher builds one from its options; tests build one in memory with
// a scripted keyboard and a virtual clock.
#pragma once

#include <atomic>
#include <csetjmp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/fat/disk_image.h"
#include "platform/host/host_dos.h"
#include "platform/host/host_memory.h"
#include "platform/host/host_sound.h"
#include "platform/platform.h"
#include "platform/text_console.h"

namespace zub::host {

// Where key codes come from: a terminal or a script.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // The next code if one arrives within timeout_ms (0: do not wait).
  virtual bool Poll(int timeout_ms, std::uint8_t& code) = 0;
  // True once no code will ever come again (a used-up script).
  virtual bool Exhausted() const = 0;
  // True when codes are handed over only while the program waits for a
  // key, not to a passing poll (a script then cannot be eaten by the scan's
  // Esc poll, as keys typed ahead would be).
  virtual bool OnlyWhenWaited() const { return false; }
};

// Key codes from a byte string: one byte a code, 0 and a scan code for an
// extended key. Typed ahead, every code is available at once; paced, a code
// is handed over only when the program waits for a key.
class ScriptKeys final : public KeySource {
 public:
  enum class Delivery { kTypedAhead, kPacedByWaits };
  explicit ScriptKeys(std::vector<std::uint8_t> codes,
                      Delivery delivery = Delivery::kTypedAhead)
      : codes_(std::move(codes)), delivery_(delivery) {}
  bool Poll(int timeout_ms, std::uint8_t& code) override;
  bool Exhausted() const override { return next_ >= codes_.size(); }
  bool OnlyWhenWaited() const override { return delivery_ == Delivery::kPacedByWaits; }
  std::size_t Remaining() const { return codes_.size() - next_; }

 private:
  std::vector<std::uint8_t> codes_;
  Delivery delivery_;
  std::size_t next_ = 0;
};

// Something that shows the text screen (the terminal front end).
class Display {
 public:
  virtual ~Display() = default;
  // Brings the shown screen up to date with the console's cells and cursor.
  virtual void Refresh(const TextConsole& console) = 0;
};

struct MachineConfig {
  std::vector<DriveMount> drives;      // drive letters and their sources
  std::uint32_t free_memory = 600 * 1024;  // largest free block in bytes
  bool virtual_clock = false;          // pauses take no real time
  // The first megabyte (kRealMemoryBytes); empty: SimulatedMemory without a
  // program image.
  std::vector<std::uint8_t> memory;
  FarAddress list_of_lists = kDosListOfLists;  // what DOS function 52h answers
};

class HostMachine final : public Keyboard, public Speaker, public RealMemory {
 public:
  // keys and display may be null (no keyboard: the first wait ends the
  // program with exit code 3; no display: nothing is drawn).
  HostMachine(MachineConfig config, std::unique_ptr<KeySource> keys,
              std::unique_ptr<Display> display);
  ~HostMachine() override;
  HostMachine(const HostMachine&) = delete;
  HostMachine& operator=(const HostMachine&) = delete;

  // Runs the program to its end and returns its exit code.
  int Run(const std::function<void(const Platform&)>& program);

  // The end of the program: from Dos::Terminate and the fatal paths.
  [[noreturn]] void End(int exit_code);
  // Asks, from any thread, that the program end with exit_code the next
  // time it looks at the keyboard or pauses, as it does at every file and
  // in every wait.
  void RequestEnd(int exit_code) { end_request_.store(exit_code); }

  const Platform& platform() const { return platform_; }
  TextConsole& console() { return console_; }
  HostDos& dos() { return dos_; }
  SpeakerLog& sound() { return sound_; }
  std::uint64_t now_ms() const { return clock_ms_; }
  const std::string& io_error_report() const { return io_error_report_; }
  void SetJournal(RunJournal* journal);
  // Where originals are kept before the program changes a file (none: not kept).
  void SetBackup(Backup* backup);
  // The final screen: 25 lines of 80 characters (UTF-8), then 25 lines of
  // 160 hex digits (the attribute bytes).
  std::string ScreenDump() const;
  // The screen cells themselves (80 x 25, character and attribute).
  const std::uint8_t* ScreenCells() const { return console_.Cells(); }
  // The characters of the screen as 25 lines of 80 (UTF-8), each ending in
  // a line end.
  std::string ScreenText() const;

  // Keyboard
  bool KeyWaiting() override;
  std::uint8_t ReadKey() override;
  // Speaker and timer
  void StartTone(std::uint16_t hz) override;
  void StopTone() override;
  void Pause(std::uint16_t ms) override;
  // Real-mode memory (1 MiB image)
  std::uint8_t ReadByte(std::uint16_t segment, std::uint16_t offset) override;
  void Read(std::uint16_t segment, std::uint16_t offset, std::uint8_t* dst,
            std::uint16_t count) override;
  std::vector<std::uint8_t>& memory_image() { return memory_; }

 private:
  class JournalPort;
  class BackupPort;
  class MachineBios;
  void RefreshDisplay(bool throttled);
  void EndIfRequested();
  // An end the machine makes, told to the journal for a run it cuts short.
  [[noreturn]] void EndInTheMiddle(RunEnd end, int exit_code);
  [[noreturn]] void EndForWantOfKeys();
  bool TakeKey(int timeout_ms);

  MachineConfig config_;
  std::unique_ptr<KeySource> keys_;
  std::unique_ptr<Display> display_;
  std::uint8_t cells_[kScreenCellBytes] = {};
  TextConsole console_;
  SpeakerLog sound_;
  BiosDiskBus disk_bus_;  // the BIOS disks of the image drives
  HostDos dos_;
  std::unique_ptr<MachineBios> bios_;
  std::unique_ptr<JournalPort> journal_;
  std::unique_ptr<BackupPort> backup_;
  std::vector<std::uint8_t> memory_;
  Platform platform_;

  std::uint64_t clock_ms_ = 0;  // time spent in pauses
  std::vector<std::uint8_t> pending_;  // codes read ahead from the source
  std::uint64_t activity_at_last_poll_ = ~0ull;
  std::uint64_t last_refresh_us_ = 0;
  std::uint32_t refreshed_changes_ = ~0u;

  std::atomic<int> end_request_{0};  // an exit code; 0 while none was asked
  std::jmp_buf end_jump_{};
  bool running_ = false;
  int exit_code_ = 0;
  std::string io_error_report_;
};

}  // namespace zub::host
