// The two built-in sectors the boot-area repairs write: a DOS 5.0 floppy
// boot sector with the parameters of a 360 KB diskette, and a master boot
// record. Both hold real boot code, assembled from templates/*.asm.
#pragma once

#include <cstdint>

namespace zub {

// 512 bytes each.
const std::uint8_t* BootSectorTemplate();
const std::uint8_t* MbrTemplate();

}  // namespace zub
