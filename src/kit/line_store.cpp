/*
 * Keeps text lines in fixed 77-byte slots of a far block, so a line number alone gives the offset.
 */
#include "kit/line_store.h"

#include "kit/state.h"

namespace zub {

namespace {
constexpr std::uint16_t kStoredLineBytes = 1 + kResultLineLength;

std::uint16_t LineOffset(std::int16_t n) {
  return static_cast<std::uint16_t>((n - 1) * kStoredLineBytes);
}
}  // namespace

PString ReadStoredLine(FarBlock& block, std::int16_t n) {
  std::uint8_t bytes[kStoredLineBytes] = {};
  block.Read(LineOffset(n), bytes, kStoredLineBytes);
  PString line;
  // A length byte above 76 would carry the loop past the buffer.
  std::uint8_t length = bytes[0] > kResultLineLength ? kResultLineLength : bytes[0];
  for (std::uint8_t i = 0; i < length; ++i) line.Append(static_cast<char>(bytes[1 + i]));
  return line;
}

void WriteStoredLine(FarBlock& block, std::int16_t n, const PString& line) {
  // Zeros overwrite the rest of a longer line stored here before.
  std::uint8_t bytes[kStoredLineBytes] = {};
  std::uint8_t length = line.Length() > kResultLineLength ? kResultLineLength : line.Length();
  bytes[0] = length;
  for (std::uint8_t i = 0; i < length; ++i) bytes[1 + i] = static_cast<std::uint8_t>(line[i]);
  block.Write(LineOffset(n), bytes, kStoredLineBytes);
}

}  // namespace zub
