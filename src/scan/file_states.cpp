/*
 * Reduces an open file to its length and CRC-32, and compares such fingerprints across cleanings
 * to notice when they go round in a cycle.
 */
#include "scan/file_states.h"

#include "kit/file_access.h"

namespace zub {
namespace {

constexpr std::uint32_t kCrcPolynomial = 0xEDB88320u;  // CRC-32, bits reflected
constexpr std::uint16_t kChunk = 128;

std::uint32_t CrcOfByte(std::uint32_t crc, std::uint8_t byte) {
  crc ^= byte;
  for (int bit = 0; bit < 8; ++bit) {
    // The mask is all ones when the low bit is set and zero otherwise, so the polynomial goes in
    // without a branch.
    crc = (crc >> 1) ^ (kCrcPolynomial & (0u - (crc & 1u)));
  }
  return crc;
}

}  // namespace

FileFingerprint FingerprintOf(ProgramState& s, std::uint16_t handle) {
  FileFingerprint print;
  std::uint32_t crc = 0xFFFFFFFFu;
  std::uint8_t chunk[kChunk];
  FileSeek(s, handle, 0);
  for (;;) {
    const DosReply read = s.p.dos.Read(handle, chunk, kChunk);
    if (read.carry || read.ax == 0) break;
    for (std::uint16_t k = 0; k < read.ax; ++k) crc = CrcOfByte(crc, chunk[k]);
    print.length += read.ax;
  }
  print.crc = ~crc;
  return print;
}

void StateWatch::Start(const FileFingerprint& first) {
  kept_ = first;
  power_ = 1;
  steps_ = 0;
  started_ = true;
}

bool StateWatch::Returned(const FileFingerprint& state) {
  if (state == kept_) return true;
  // Counting the Start state as 0, the kept state moves to states 1, 3, 7, 15 and so on.
  if (++steps_ == power_) {
    kept_ = state;
    power_ *= 2;
    steps_ = 0;
  }
  return false;
}

}  // namespace zub
