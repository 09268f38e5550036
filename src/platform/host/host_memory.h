// The machine's real-mode memory: the first megabyte as one image, by
// default the clean memory of a PC just started into DOS with ZUB loaded.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/bios.h"
#include "platform/host/limits.h"

namespace zub::host {

// Where DOS keeps its list of lists (the answer of function 52h) unless a
// memory image says otherwise.
inline constexpr FarAddress kDosListOfLists{0x0026, 0x0116};

// The clean memory: the interrupt vectors, the BIOS data area (a colour
// adapter at 3D4h, 640 KiB, mode 3), DOS's list of lists with the segment
// of the first memory control block in the word before it, and the chain of
// memory control blocks: DOS's own, the command interpreter and its
// environment, the program's environment, the program's own block (its PSP,
// then program_image from offset 100h, as DOS loads a program) and the free
// rest up to 640 KiB, the last block.
std::vector<std::uint8_t> SimulatedMemory(const std::vector<std::uint8_t>& program_image);

}  // namespace zub::host
