// An in-memory host machine with a virtual clock for running the program,
// or one of its procedures, from a key script and looking at what it left:
// exit code, screen cells, tones, DOS state and the program state. Its
// drives are folders under the test scratch directory or mounts the test
// gives (disk images from support/image_builder.h, drives in memory from
// support/memory_drive.h).
//
// The keyboard plays the script and then runs dry: the next wait for a key
// ends the program with exit code 3, so a test can stop at any screen.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/host_machine.h"
#include "kit/state.h"
#include "support/memory_drive.h"
#include "support/sample_builder.h"

namespace zub::test {

using Keys = std::vector<std::uint8_t>;

// Extended keys: 0 and the scan code.
inline const Keys kUpKey = {0, 72};
inline const Keys kDownKey = {0, 80};
inline const Keys kLeftKey = {0, 75};
inline const Keys kRightKey = {0, 77};
inline const Keys kPageUpKey = {0, 73};
inline const Keys kPageDownKey = {0, 81};
inline const Keys kEnterKey = {13};
inline const Keys kEscKey = {27};

// The parts one after the other.
Keys Script(std::initializer_list<Keys> parts);
// part count times.
Keys Repeat(const Keys& part, int count);

// The exit code when the key script ran out at a wait.
inline constexpr int kScriptUsedUp = 3;

struct MachineSetup {
  // Drive letters and their host folders or images; empty: one fresh
  // folder as C:.
  std::vector<host::DriveMount> drives;
  std::uint32_t free_memory = 600 * 1024;
  // The first MiB; empty: the clean simulated memory with the program's
  // tables in the program's block, as the launcher gives it.
  std::vector<std::uint8_t> memory;
  FarAddress list_of_lists = host::kDosListOfLists;
};

// A fresh, empty folder under the test scratch directory, named after the
// running test and tag; every call gives a new one.
std::filesystem::path FreshFolder(const std::string& tag);
// A mount of a fresh folder as drive letter.
host::DriveMount FolderDrive(char letter);

class MachineHarness {
 public:
  explicit MachineHarness(Keys keys, MachineSetup setup = {});

  // The whole program; the exit code.
  int RunProgram();
  // body as the program, on a state as start-up leaves it: both line
  // blocks allocated, the progress bars built, the drives of the setup
  // present, the current drive selected and its root as StartPath. A later
  // Run (or one after RunProgram) goes on with the state as it was left.
  // The exit code (0 when body returns).
  int Run(const std::function<void(ProgramState&)>& body);
  // Makes the state ready as Run does, for calling procedures outside Run;
  // does nothing once the state is ready (or the program ran).
  void PrepareState();

  ProgramState& state() { return *state_; }
  host::HostMachine& machine() const { return *machine_; }
  // The host folder of the first drive of the setup.
  const std::filesystem::path& folder() const { return folder_; }

  std::uint8_t CharAt(std::uint8_t x, std::uint8_t y) const;
  std::uint8_t AttributeAt(std::uint8_t x, std::uint8_t y) const;
  // count screen characters from x,y as UTF-8 (code page 437 glyphs).
  std::string Text(std::uint8_t x, std::uint8_t y, std::uint8_t count) const;
  // The whole row y, trailing blanks removed.
  std::string Row(std::uint8_t y) const;
  // True when every cell of the rectangle is a blank with attribute.
  bool AllBlank(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom,
                std::uint8_t attribute) const;
  // True when every cell of the rectangle is a blank on background.
  bool AllBlankOn(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom,
                  std::uint8_t background) const;
  const std::vector<host::ToneSpan>& Tones() { return machine_->sound().tones(); }
  // DOS's current drive letter and directory ("C:\WIN").
  std::string CurrentDirectory();
  // Lines 1..found counter of a line block, as stored (76 characters).
  std::vector<std::string> StoredLines(FarBlock* block);
  // The ResultLog lines of the run.
  std::vector<std::string> ResultLines() { return StoredLines(state_->result_log); }

 private:
  std::filesystem::path folder_;
  bool prepared_ = false;
  std::unique_ptr<host::HostMachine> machine_;
  std::unique_ptr<ProgramState> state_;
};

// A test on one drive C: whose machine is started afresh for each case,
// with the state ready for calling procedures directly. C: is a drive in
// memory (disk_) unless the test puts it on a host folder for what only a
// folder shows (UseHostFolder).
class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // C: on a fresh host folder (root_) from now on, and a machine on it.
  void UseHostFolder();
  // A fresh machine on drives_ whose keyboard plays keys (then runs dry).
  void StartMachine(Keys keys = {});
  // body on the current machine; the exit code (0 when body returns).
  int Run(const std::function<void(ProgramState&)>& body) { return harness_->Run(body); }
  // Files and directories of C: ('/' between the parts).
  void WriteFile(const std::string& relative, const Bytes& bytes);
  void MakeDirectory(const std::string& relative);
  Bytes Contents(const std::string& relative) const;
  bool Exists(const std::string& relative) const;
  void Remove(const std::string& relative);
  // The attribute byte of a file or directory as C: stores it.
  void SetAttributes(const std::string& relative, std::uint8_t attributes);

  MachineHarness& h() { return *harness_; }
  ProgramState& s() { return harness_->state(); }
  host::HostMachine& machine() { return harness_->machine(); }

  MemoryDisk disk_;
  std::filesystem::path root_;  // the host folder of C:, when on one
  std::vector<host::DriveMount> drives_;  // C: unless a test changes them

 private:
  bool OnFolder() const { return !root_.empty(); }

  std::unique_ptr<MachineHarness> harness_;
};

// A run journal that keeps the result lines, the files and directories not
// scanned, the cleaning outcomes and the ends of runs it is told.
class RecordingJournal final : public RunJournal {
 public:
  void RunStarted(char, const PString&) override {}
  void ResultLine(const PString& line, const PString&) override;
  void NotScanned(const PString& subject, const char* message) override;
  void RunEnded(RunEnd end, std::uint16_t, const char*) override { ends.push_back(end); }
  void CleaningOutcome(CleanOutcome outcome) override { outcomes.push_back(outcome); }
  std::vector<std::string> lines;
  std::vector<std::string> not_scanned;  // "subject: message"
  std::vector<CleanOutcome> outcomes;
  std::vector<RunEnd> ends;
};

// The characters of a PString.
template <std::uint8_t N>
std::string AsString(const BasicPString<N>& text) {
  return std::string(text.Data(), text.Length());
}
// glyph (UTF-8) count times.
std::string Glyphs(const std::string& glyph, int count);
// Attribute byte of text colour on background.
constexpr std::uint8_t Attribute(std::uint8_t text, std::uint8_t background) {
  return static_cast<std::uint8_t>((background << 4) | text);
}

}  // namespace zub::test
