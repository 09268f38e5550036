// The states one file passes through while its cleanings change it, and
// how the scan sees that they lead back to a state the file already had.
#pragma once

#include <cstdint>

#include "kit/state.h"

namespace zub {

// A file's bytes in eight: its length and a CRC-32 of its bytes. Two
// different states may share a fingerprint; a state that differs from
// another by one run of up to 32 bits never does.
struct FileFingerprint {
  std::uint32_t length = 0;
  std::uint32_t crc = 0;

  friend bool operator==(const FileFingerprint&, const FileFingerprint&) = default;
};

// Reads the open file from its start to its end; a failed read ends the
// bytes it counts.
FileFingerprint FingerprintOf(ProgramState& s, std::uint16_t handle);

// Brent's cycle finding over the states of one file, in constant room:
// one kept state, compared with every later one and moved on to the
// latest at each power of two. When the states run in a cycle, the
// comparisons meet the kept state before three times as many states as
// the file had until its first return. A fingerprint shared by two
// different states can only make it answer early.
class StateWatch {
 public:
  // The state before the first cleaning.
  void Start(const FileFingerprint& first);
  bool started() const { return started_; }
  // The state after a cleaning changed the file; true when it is the kept
  // one, that is when the cleanings have led back to an earlier state.
  bool Returned(const FileFingerprint& state);

 private:
  FileFingerprint kept_;
  std::uint32_t power_ = 1;
  std::uint32_t steps_ = 0;
  bool started_ = false;
};

}  // namespace zub
