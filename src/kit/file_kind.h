// The kind of a file under examination, which decides where the scan looks
// for each entry and how the engine removes a find: EXE when the first two
// bytes are 'MZ' or 'ZM', COM for every other file whatever its name.
#pragma once

#include <cstdint>

namespace zub {

enum class FileKind : std::int16_t { kCom = 1, kExe = 2 };

constexpr FileKind FileKindOf(std::uint8_t b0, std::uint8_t b1) {
  const bool exe = (b0 == 0x4D && b1 == 0x5A) || (b0 == 0x5A && b1 == 0x4D);
  return exe ? FileKind::kExe : FileKind::kCom;
}

}  // namespace zub
