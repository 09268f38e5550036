// What the program's own memory block holds in the simulated memory: the
// program's built-in tables, byte for byte as the program keeps them, so
// that the memory scan passes over them as it would on a PC.
#pragma once

#include <cstdint>
#include <vector>

namespace zub::launcher {

std::vector<std::uint8_t> ProgramTablesImage();

}  // namespace zub::launcher
