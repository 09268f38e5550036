// Little-endian words and double words in byte buffers, as the PC stores
// them: disk structures, search records, sound files.
#pragma once

#include <cstdint>

namespace zub::host {

inline std::uint16_t LoadWord(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}
inline std::uint32_t LoadDoubleWord(const std::uint8_t* at) {
  return std::uint32_t{LoadWord(at)} | (std::uint32_t{LoadWord(at + 2)} << 16);
}
inline void StoreWord(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}
inline void StoreDoubleWord(std::uint8_t* at, std::uint32_t value) {
  StoreWord(at, static_cast<std::uint16_t>(value));
  StoreWord(at + 2, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace zub::host
