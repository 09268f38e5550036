// A host machine with one folder drive C: under the test scratch directory
// and a program state as start-up leaves it, for calling the scan's
// procedures directly.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/host_machine.h"
#include "shell/line_store.h"
#include "shell/state.h"
#include "support/sample_builder.h"

namespace zub::test {

class ScanFixture : public ::testing::Test {
 protected:
  void SetUp() override;

  // A fresh machine whose keyboard plays `keys` (then runs dry), with the
  // drives of `drives_` (C: on root_ unless a test changes them).
  void StartMachine(std::vector<std::uint8_t> keys = {});
  // Runs body as the program; the exit code (0 when body returns).
  int Run(const std::function<void()>& body);

  void WriteFile(const std::string& relative, const Bytes& bytes);
  void MakeDirectory(const std::string& relative);

  ProgramState& s() { return *state_; }
  host::HostMachine& machine() { return *machine_; }
  // Result lines 1..found of the run.
  std::vector<std::string> ResultLines();
  // The characters of screen row y, columns x .. x+count-1.
  std::string ScreenText(std::uint8_t x, std::uint8_t y, std::uint8_t count);
  // DOS's current directory of C: ("" at the root).
  std::string CurrentDirectory();

  std::filesystem::path root_;
  std::vector<host::DriveMount> drives_;

 private:
  std::unique_ptr<host::HostMachine> machine_;
  std::unique_ptr<ProgramState> state_;
};

std::string Text(const PString& text);

}  // namespace zub::test
