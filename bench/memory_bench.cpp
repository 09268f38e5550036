// The memory scan and the start-up, timed in the process: ScanMemory over
// the whole 1 MiB of memory where nothing is found (so every segment from
// 0040h to AFFFh is searched), on the clean simulated memory and on memory
// full of seeded noise; and the start-up to the main menu, machine built
// and program run until its first wait for a key (where, without a key
// source, the machine ends it). Prints the best and the median of the runs.
//
//   bench_memory [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "launcher/program_image.h"
#include "platform/host/host_machine.h"
#include "platform/host/host_memory.h"
#include "shell/program.h"
#include "shell/scan_memory.h"
#include "sysareas/resident_search.h"

namespace {

using zub::host::HostMachine;
using zub::host::MachineConfig;

struct Figures {
  double best_ms = 0;
  double median_ms = 0;
};

Figures Time(int runs, const std::function<void()>& once) {
  std::vector<double> ms;
  once();  // warm
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    once();
    const auto end = std::chrono::steady_clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return Figures{ms.front(), ms[ms.size() / 2]};
}

MachineConfig ConfigOn(const std::string& folder, std::vector<std::uint8_t> memory) {
  MachineConfig config;
  config.drives.push_back({'C', folder, false, nullptr});
  config.virtual_clock = true;
  config.memory = std::move(memory);
  return config;
}

std::vector<std::uint8_t> Noise() {
  std::vector<std::uint8_t> memory = zub::host::SimulatedMemory(zub::launcher::ProgramTablesImage());
  std::mt19937 random(1994);
  // Above the program's block, up to the end of the searched memory.
  for (std::size_t at = 0x10000; at < 0xB0600; ++at) memory[at] = static_cast<std::uint8_t>(random());
  return memory;
}

// ScanMemory on one machine, again and again; the entry found must be none.
Figures TimeScanMemory(int runs, const std::string& folder, std::vector<std::uint8_t> memory,
                       bool search_only) {
  HostMachine machine(ConfigOn(folder, std::move(memory)), nullptr, nullptr);
  zub::ProgramState state(machine.platform());
  std::int16_t found = 0;
  bool returned = false;
  const Figures figures = Time(runs, [&] {
    machine.Run([&](const zub::Platform&) {
      if (search_only) {
        found = zub::SearchMemorySignatures(state);
      } else {
        zub::ScanMemory(state);
      }
      returned = true;
    });
  });
  if (found != 0 || !returned) {
    std::fprintf(stderr, "bench_memory: the memory scan found something\n");
    std::exit(1);
  }
  return figures;
}

Figures TimeStartUp(int runs, const std::string& folder) {
  int code = 0;
  const Figures figures = Time(runs, [&] {
    HostMachine machine(
        ConfigOn(folder, zub::host::SimulatedMemory(zub::launcher::ProgramTablesImage())), nullptr,
        nullptr);
    machine.dos().SelectDisk(2);
    code = machine.Run([](const zub::Platform& platform) { zub::RunProgram(platform); });
  });
  if (code != 3) {
    std::fprintf(stderr, "bench_memory: start-up ended with %d, not at the menu\n", code);
    std::exit(1);
  }
  return figures;
}

void Print(const char* what, const Figures& f, double target_ms) {
  std::printf("%-44s best %7.3f ms, median %7.3f ms  (target < %g ms: %s)\n", what, f.best_ms,
              f.median_ms, target_ms, f.median_ms < target_ms ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("zub-bench-memory-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::vector<std::uint8_t> clean =
      zub::host::SimulatedMemory(zub::launcher::ProgramTablesImage());
  Print("table search, clean simulated memory", TimeScanMemory(runs, folder, clean, true), 5);
  Print("table search, memory of seeded noise", TimeScanMemory(runs, folder, Noise(), true), 5);
  Print("ScanMemory (screen, probes, search), clean", TimeScanMemory(runs, folder, clean, false),
        5);
  Print("start-up to the main menu", TimeStartUp(runs, folder.string()), 30);
  std::filesystem::remove_all(folder);
  return 0;
}
