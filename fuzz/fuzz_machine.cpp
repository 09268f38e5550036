/*
 * Links a fuzz target's input to one run of the program: a target writes its bytes under the
 * scratch folder, mounts that path on a fresh machine, runs a procedure and can read the file back
 * to compare. Both forms of RunOnMachine end in the one that takes a configuration, and Fail turns
 * a broken rule into a crash that the fuzzer records.
 */
#include "fuzz/fuzz_machine.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <utility>

#include "support/program_setup.h"

namespace zub::fuzz {

namespace fs = std::filesystem;

std::string ScratchPath(const std::string& name) {
  static const fs::path folder = [] {
    // The process id keeps fuzz processes that run side by side out of each other's files.
    fs::path made = fs::temp_directory_path() / ("zub-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(made);
    return made;
  }();
  return (folder / name).string();
}

void WriteWhole(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::vector<std::uint8_t> ReadWhole(const std::string& path) {
  std::error_code error;
  std::vector<std::uint8_t> bytes(fs::file_size(path, error));
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A read that falls short leaves only the bytes that arrived, not zeros that would pass as
  // content.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

void RunOnMachine(const std::vector<host::DriveMount>& drives,
                  const std::function<void(ProgramState&)>& body) {
  host::MachineConfig config;
  config.drives = drives;
  RunOnMachine(std::move(config), body);
}

void RunOnMachine(host::MachineConfig config, const std::function<void(ProgramState&)>& body) {
  constexpr int kEnters = 8;
  config.virtual_clock = true;
  auto keys = std::make_unique<host::ScriptKeys>(std::vector<std::uint8_t>(kEnters, 13),
                                                 host::ScriptKeys::Delivery::kPacedByWaits);
  host::HostMachine machine(config, std::move(keys), nullptr);
  ProgramState state(machine.platform());
  machine.Run([&](const Platform&) {
    // Preparation comes before body, so it cannot overwrite what body sets, such as scan_mode.
    test::PrepareProgramState(state);
    body(state);
  });
}

void Fail(const char* what) {
  std::fprintf(stderr, "fuzz target: %s\n", what);
  std::abort();
}

}  // namespace zub::fuzz
