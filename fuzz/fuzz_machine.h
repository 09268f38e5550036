// What the fuzz targets share: a scratch folder of the process, whole-file
// helpers, and one procedure of the program run on a fresh machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kit/state.h"
#include "platform/host/host_dos.h"
#include "platform/host/host_machine.h"

namespace zub::fuzz {

// A path in a scratch folder of this process (made at the first call).
std::string ScratchPath(const std::string& name);
void WriteWhole(const std::string& path, const std::uint8_t* data, std::size_t size);
std::vector<std::uint8_t> ReadWhole(const std::string& path);

// Runs body as the program on a machine over drives, with the state as
// start-up leaves it; every wait for a key gets Enter, a few times, and
// then the key script ends the run.
void RunOnMachine(const std::vector<host::DriveMount>& drives,
                  const std::function<void(ProgramState&)>& body);
// The same on a machine of its own configuration (memory, list of lists).
void RunOnMachine(host::MachineConfig config, const std::function<void(ProgramState&)>& body);

// A fuzz target found what must never happen.
[[noreturn]] void Fail(const char* what);

}  // namespace zub::fuzz
