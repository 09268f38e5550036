// Little-endian words and double words in byte buffers (sectors, directory
// entries, headers, records), low byte first, as the PC keeps them. For
// the program proper and the host alike: no hosted library.
#pragma once

#include <cstdint>

namespace zub {

constexpr std::uint16_t Word(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

constexpr std::uint32_t DoubleWord(const std::uint8_t* at) {
  return std::uint32_t{Word(at)} | (std::uint32_t{Word(at + 2)} << 16);
}

constexpr void PutWord(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

constexpr void PutDoubleWord(std::uint8_t* at, std::uint32_t value) {
  PutWord(at, static_cast<std::uint16_t>(value));
  PutWord(at + 2, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace zub
