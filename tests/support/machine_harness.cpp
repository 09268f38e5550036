/*
 * Builds a simulated machine around a key script, runs the program or a test's own procedure on
 * it, and reads the result from its screen and state. MachineHarness owns the machine and the
 * ProgramState made on the machine's platform; prepared_ records whether that state has been set
 * up. MachineTest starts a harness for each test and sends its file helpers either to the disk in
 * memory or to a host folder, depending on whether root_ is set.
 */
#include "support/machine_harness.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "launcher/program_image.h"
#include "platform/host/cp437.h"
#include "kit/dos_paths.h"
#include "kit/line_store.h"
#include "shell/program.h"
#include "support/dos_drive_kinds.h"
#include "support/image_builder.h"
#include "support/program_setup.h"

namespace zub::test {

Keys Script(std::initializer_list<Keys> parts) {
  Keys keys;
  for (const Keys& part : parts) keys.insert(keys.end(), part.begin(), part.end());
  return keys;
}

Keys Repeat(const Keys& part, int count) {
  Keys keys;
  for (int i = 0; i < count; ++i) keys.insert(keys.end(), part.begin(), part.end());
  return keys;
}

std::filesystem::path FreshFolder(const std::string& tag) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // The counter runs on for the whole process, so names stay distinct within it; remove_all below
  // clears what an earlier process left under the same name.
  static int made = 0;  // several machines of one test get folders of their own
  std::string name = std::string("machine_") + info->test_suite_name() + "_" + info->name() + "_" +
                     tag + "_" + std::to_string(++made);
  std::replace(name.begin(), name.end(), '/', '_');
  std::filesystem::path folder = std::filesystem::path(ZUB_TEST_TMP) / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

host::DriveMount FolderDrive(char letter) {
  host::DriveMount mount;
  mount.letter = letter;
  mount.source = FreshFolder(std::string(1, letter)).string();
  return mount;
}

MachineHarness::MachineHarness(Keys keys, MachineSetup setup) {
  if (setup.drives.empty()) setup.drives.push_back(FolderDrive('C'));
  folder_ = setup.drives.front().source;
  host::MachineConfig config;
  config.drives = setup.drives;
  config.free_memory = setup.free_memory;
  config.virtual_clock = true;
  config.memory = setup.memory.empty() ? host::SimulatedMemory(launcher::ProgramTablesImage())
                                       : std::move(setup.memory);
  config.list_of_lists = setup.list_of_lists;
  machine_ = std::make_unique<host::HostMachine>(
      config, std::make_unique<host::ScriptKeys>(std::move(keys)), nullptr);
  // The state is built on the machine's platform, so the machine has to exist first. The members
  // are declared in the same order, which destroys the state before the machine.
  state_ = std::make_unique<ProgramState>(machine_->platform());
}

int MachineHarness::RunProgram() {
  // Set without preparing anything, so that a later Run takes the state as the program left it
  // instead of setting it up again.
  prepared_ = true;
  return machine_->Run([this](const Platform&) { zub::RunProgram(*state_); });
}

void MachineHarness::PrepareState() {
  if (!prepared_) PrepareProgramState(*state_);
  prepared_ = true;
}

int MachineHarness::Run(const std::function<void(ProgramState&)>& body) {
  return machine_->Run([&](const Platform&) {
    PrepareState();
    body(*state_);
  });
}

std::uint8_t MachineHarness::CharAt(std::uint8_t x, std::uint8_t y) const {
  return machine_->console().CharAt(x, y);
}

std::uint8_t MachineHarness::AttributeAt(std::uint8_t x, std::uint8_t y) const {
  return machine_->console().AttributeAt(x, y);
}

std::string MachineHarness::Text(std::uint8_t x, std::uint8_t y, std::uint8_t count) const {
  std::string text;
  for (std::uint8_t k = 0; k < count; ++k) {
    text += host::Cp437ToUtf8(CharAt(static_cast<std::uint8_t>(x + k), y));
  }
  return text;
}

std::string MachineHarness::Row(std::uint8_t y) const {
  // Columns count from 1. Trimming works on UTF-8 bytes, which is sound because a space byte does
  // not occur inside a longer sequence.
  std::string row = Text(1, y, 80);
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

// Both corners belong to the rectangle; if right is less than left or bottom less than top, no
// cell is looked at and the result is true.
bool MachineHarness::AllBlank(std::uint8_t left, std::uint8_t top, std::uint8_t right,
                              std::uint8_t bottom, std::uint8_t attribute) const {
  for (std::uint8_t y = top; y <= bottom; ++y) {
    for (std::uint8_t x = left; x <= right; ++x) {
      if (CharAt(x, y) != ' ' || AttributeAt(x, y) != attribute) return false;
    }
  }
  return true;
}

bool MachineHarness::AllBlankOn(std::uint8_t left, std::uint8_t top, std::uint8_t right,
                                std::uint8_t bottom, std::uint8_t background) const {
  for (std::uint8_t y = top; y <= bottom; ++y) {
    for (std::uint8_t x = left; x <= right; ++x) {
      // Bits 4 to 6 hold the background. Bit 7 is masked off, so 0x1F and 0x9F both count as
      // background 1.
      if (CharAt(x, y) != ' ' || ((AttributeAt(x, y) >> 4) & 0x07) != background) return false;
    }
  }
  return true;
}

std::string MachineHarness::CurrentDirectory() { return AsString(FullCurrentDirectory(*state_)); }

std::vector<std::string> MachineHarness::StoredLines(FarBlock* block) {
  std::vector<std::string> lines;
  // Stored lines are numbered from 1. The limit is the state's found counter whichever block is
  // passed, so it must fit that block.
  for (std::int16_t n = 1; n <= state_->counters.found; ++n) {
    lines.push_back(AsString(ReadStoredLine(*block, n)));
  }
  return lines;
}

void MachineTest::SetUp() {
  drives_ = {disk_.Mount('C')};
  StartMachine();
}

void MachineTest::UseHostFolder() {
  drives_ = {FolderDrive('C')};
  // A root_ that is not empty switches the file helpers to the folder. Files already written to
  // disk_ are not carried over.
  root_ = drives_.front().source;
  StartMachine();
}

void MachineTest::StartMachine(Keys keys) {
  MachineSetup setup;
  setup.drives = drives_;
  // Destroys the old machine before the new one is built; assigning alone would have both alive on
  // the same drives for a moment. References taken earlier from h(), s() or machine() end here.
  harness_.reset();
  harness_ = std::make_unique<MachineHarness>(std::move(keys), setup);
  harness_->PrepareState();
}

void MachineTest::WriteFile(const std::string& relative, const Bytes& bytes) {
  if (!OnFolder()) return disk_.WriteFile(relative, bytes);
  // Makes missing parent directories first, since opening a file for writing does not create them.
  std::filesystem::create_directories((root_ / relative).parent_path());
  WriteHostFile((root_ / relative).string(), bytes);
}

void MachineTest::MakeDirectory(const std::string& relative) {
  if (!OnFolder()) return disk_.MakeDirectory(relative);
  std::filesystem::create_directories(root_ / relative);
}

Bytes MachineTest::Contents(const std::string& relative) const {
  return OnFolder() ? ReadHostFile((root_ / relative).string()) : disk_.Contents(relative);
}

bool MachineTest::Exists(const std::string& relative) const {
  return OnFolder() ? std::filesystem::exists(root_ / relative) : disk_.Exists(relative);
}

void MachineTest::Remove(const std::string& relative) {
  if (!OnFolder()) return disk_.Remove(relative);
  // Takes a directory with everything in it, and a path that does not exist is no error.
  std::filesystem::remove_all(root_ / relative);
}

void MachineTest::SetAttributes(const std::string& relative, std::uint8_t attributes) {
  if (!OnFolder()) return disk_.SetAttributes(relative, attributes);
  SetFolderAttributes((root_ / relative).string(), attributes);
}

std::string Glyphs(const std::string& glyph, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += glyph;
  return text;
}

void RecordingJournal::ResultLine(const PString& line, const PString&) {
  lines.push_back(AsString(line));
}

void RecordingJournal::NotScanned(const PString& subject, const char* message) {
  not_scanned.push_back(AsString(subject) + ": " + message);
}


}  // namespace zub::test
