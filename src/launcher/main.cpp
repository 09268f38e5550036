#include <filesystem>
#include <memory>

#include "platform/host/host_machine.h"
#include "shell/program.h"

int main() {
  zub::host::MachineConfig config;
  config.drives.push_back({'C', std::filesystem::current_path().string(), false});
  zub::host::HostMachine machine(std::move(config), nullptr, nullptr);
  return machine.Run([](const zub::Platform& p) { zub::RunProgram(p); });
}
