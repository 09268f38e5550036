/*
 * Builds a host machine over a scratch folder together with the program state that scan procedures
 * expect, and reads results back as plain strings. SetUp prepares the folder and drive list, then
 * starts a first machine; a test may change the drives or keys and start another, which discards
 * the old state but keeps the files.
 */
#include "scan/scan_fixture.h"

#include <fstream>

namespace zub::test {

void ScanFixture::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("scan_") + info->test_suite_name() + "_" + info->name();
  for (char& c : name) {
    // Parameterized tests have slashes in their names, which would otherwise become nested
    // directories.
    if (c == '/') c = '_';
  }
  root_ = std::filesystem::path(ZUB_TEST_TMP) / name;
  std::filesystem::remove_all(root_);
  std::filesystem::create_directories(root_);
  drives_ = {{'C', root_.string(), false}};
  StartMachine();
}

void ScanFixture::StartMachine(std::vector<std::uint8_t> keys) {
  host::MachineConfig config;
  config.drives = drives_;
  config.virtual_clock = true;
  // The state is built on the old machine's platform, so it must go before that machine is
  // replaced.
  state_.reset();
  machine_ = std::make_unique<host::HostMachine>(
      config, std::make_unique<host::ScriptKeys>(std::move(keys)), nullptr);
  state_ = std::make_unique<ProgramState>(machine_->platform());
  state_->result_log = machine_->dos().AllocateBlock(kLineBlockBytes);
  state_->scan_mode = 'N';
  PString bar;
  // Each entry is one cell longer than the one before: the first holds one B1h character, the
  // second two.
  for (auto& entry : state_->progress_bar_table) {
    bar.Append('\xB1');
    entry = bar;
  }
}

int ScanFixture::Run(const std::function<void()>& body) {
  return machine_->Run([&](const Platform&) { body(); });
}

void ScanFixture::WriteFile(const std::string& relative, const Bytes& bytes) {
  std::ofstream out(root_ / relative, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void ScanFixture::MakeDirectory(const std::string& relative) {
  std::filesystem::create_directories(root_ / relative);
}

std::vector<std::string> ScanFixture::ResultLines() {
  std::vector<std::string> lines;
  // Stored lines are numbered from 1, so a count of 0 gives an empty list.
  for (std::int16_t n = 1; n <= state_->counters.found; ++n) {
    lines.push_back(Text(ReadStoredLine(*state_->result_log, n)));
  }
  return lines;
}

std::string ScanFixture::ScreenText(std::uint8_t x, std::uint8_t y, std::uint8_t count) {
  std::string text;
  for (std::uint8_t k = 0; k < count; ++k) {
    text.push_back(static_cast<char>(machine_->console().CharAt(x + k, y)));
  }
  return text;
}

std::string ScanFixture::CurrentDirectory() {
  PString path;
  // Drive 0 means the current drive in DOS, so the answer follows a change of drive.
  machine_->dos().GetCurrentDirectory(0, path);
  return Text(path);
}

std::string Text(const PString& text) { return std::string(text.Data(), text.Length()); }

}  // namespace zub::test
