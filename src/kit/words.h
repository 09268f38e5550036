// Little-endian words in byte buffers (sectors, records, decoded blocks),
// low byte first, as the PC keeps them.
#pragma once

#include <cstdint>

namespace zub {

constexpr std::uint16_t WordAt(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

constexpr void PutWordAt(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace zub
