// Little-endian values in byte buffers (boot sectors, directory entries,
// partition tables), as the PC keeps them.
#pragma once

#include <cstdint>

namespace zub::host {

inline std::uint16_t Word(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t DoubleWord(const std::uint8_t* p) {
  return std::uint32_t{Word(p)} | (std::uint32_t{Word(p + 2)} << 16);
}
inline void PutWord(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutDoubleWord(std::uint8_t* p, std::uint32_t v) {
  PutWord(p, static_cast<std::uint16_t>(v));
  PutWord(p + 2, static_cast<std::uint16_t>(v >> 16));
}

}  // namespace zub::host
