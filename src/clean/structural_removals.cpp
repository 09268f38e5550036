#include "clean/structural_removals.h"

namespace zub {
namespace {

constexpr std::int32_t kJombisMoved = 1158;
constexpr std::int32_t kJune12Stub = 11;
constexpr std::int32_t kWinTpvoBody = 3783;
constexpr std::int32_t kNeHeaderBytes = 64;
constexpr std::int32_t kNeSegmentRecord = 8;
// The new-format header fields that count from the header and lie behind
// the segment table: entry table, resource, resident-name,
// module-reference and imported-name tables.
constexpr std::int32_t kNeTableOffsets[] = {4, 36, 38, 40, 42};

// A new length that leaves a program: inside the file, and not empty.
bool LeavesAProgram(const RemovalFile& f, std::int64_t length) {
  return length > 0 && LengthFits(f, length);
}

// The 32-bit value of the word pair at x (low word first).
std::int64_t Long(RemovalFile& f, std::int32_t x) {
  return std::int64_t{W(f, x)} + 65536 * std::int64_t{W(f, x + 2)};
}

}  // namespace

// Entry 14 (COM). S := W(28), the program's old length; B(0..1157) <-
// B(S..S+1157) from the lowest byte up; cut at S.
void RemoveJombis(RemovalFile& f) {
  const std::int32_t s = W(f, 28);
  CopyBytes(f, 0, s, kJombisMoved);
  CutFile(f, s);
}

// W(28) inside the file, S + 1157 too, and a length S that leaves a program.
RemovalVerdict CheckJombis(RemovalFile& f) {
  if (!Holds(f, 28, 2)) return RemovalVerdict::kTooShort;
  const std::int32_t s = W(f, 28);
  return GoWhen(Holds(f, s, kJombisMoved) && LeavesAProgram(f, s));
}

namespace {

// X := W(4) x 16 - 252, where entry 20's body keeps the program's length.
std::int64_t June12LengthAt(RemovalFile& f) { return std::int64_t{W(f, 4)} * 16 - 252; }

// The old length: the high word of the size with the low word from W(X).
std::int64_t June12ComLength(RemovalFile& f) {
  const std::uint32_t high = static_cast<std::uint32_t>(f.size) & 0xFFFF0000u;
  return std::int64_t{high | W(f, static_cast<std::int32_t>(June12LengthAt(f)))};
}

}  // namespace

// Entry 20 (COM). L := the old length; B(k - 11) <- B(k) for k = 11 to
// L + 11 from the lowest byte up, moving the program down over the stub;
// cut at L.
void RemoveJune12Com(RemovalFile& f) {
  const std::int32_t length = static_cast<std::int32_t>(June12ComLength(f));
  CopyBytes(f, 0, kJune12Stub, length + 1);
  CutFile(f, length);
}

// W(4) inside the file, X and X + 1 too, B(L + 11) too, and a length L that
// leaves a program and that the byte moves can count (below 2 GiB).
RemovalVerdict CheckJune12Com(RemovalFile& f) {
  if (!Holds(f, 4, 2) || !Holds(f, June12LengthAt(f), 2)) return RemovalVerdict::kTooShort;
  const std::int64_t length = June12ComLength(f);
  return GoWhen(length < 0x7FFFFFFF && Holds(f, kJune12Stub, length + 1) &&
                LeavesAProgram(f, length));
}

namespace {

// The decreased segment count c of the header at n: the low byte less 1
// within 8 bits, the high byte as it is.
std::int32_t DecreasedSegmentCount(RemovalFile& f, std::int32_t n) {
  const std::uint8_t low = static_cast<std::uint8_t>(B(f, n + 28) - 1);
  return low | (B(f, n + 29) << 8);
}

// Bytes of the header and its segment table of c segments.
std::int64_t NeHeaderWithSegments(std::int32_t c) {
  return kNeHeaderBytes + std::int64_t{kNeSegmentRecord} * c;
}

}  // namespace

// Entry 28 (NE), in this order. N := the new header's offset W(60) +
// 65536 W(62). Entry CS and IP from B(P+3104..P+3107) into N+22, N+23,
// N+20, N+21. The DOS header B(0..63) <- B(P+3108..P+3171). The low byte of
// the segment count at N+28 goes down by 1. N' := the restored offset at
// 60, D := the low 16 bits of N' - N, and the five table offsets go down by
// D. The header with its c segment records moves up by 8 bytes from the
// highest byte down; cut 3783 bytes off.
void RemoveWinTpvo(RemovalFile& f) {
  const std::int32_t n = static_cast<std::int32_t>(Long(f, 60));
  PutB(f, n + 22, B(f, f.p + 3104));
  PutB(f, n + 23, B(f, f.p + 3105));
  PutB(f, n + 20, B(f, f.p + 3106));
  PutB(f, n + 21, B(f, f.p + 3107));
  CopyBytes(f, 0, f.p + 3108, kNeHeaderBytes);
  PutB(f, n + 28, static_cast<std::uint8_t>(B(f, n + 28) - 1));
  const std::int32_t n_restored = static_cast<std::int32_t>(Long(f, 60));
  const std::uint16_t d = static_cast<std::uint16_t>(n_restored - n);
  for (std::int32_t field : kNeTableOffsets) {
    PutW(f, n + field, static_cast<std::uint16_t>(W(f, n + field) - d));
  }
  const std::int32_t c = W(f, n + 28);
  for (std::int32_t k = n + kNeHeaderBytes - 1 + kNeSegmentRecord * c; k >= n; --k) {
    PutB(f, k + kNeSegmentRecord, B(f, k));
  }
  CutBody(f, kWinTpvoBody);
}

// W(60..63) inside the file and N pointing behind the DOS header at "NE";
// the stored bytes P+3104..P+3171 inside the virus body that the cut takes
// off (so no write meets them before they are read); the restored offset
// N' = N + 8,
// where the move puts the header (else the DOS header would point beside
// it); and the moved header and segment table, N to N + 71 + 8c, inside
// the part of the file that the cut of the virus body keeps.
RemovalVerdict CheckWinTpvo(RemovalFile& f) {
  if (!Holds(f, 60, 4) || !HoldsFromP(f, 3104, 4 + kNeHeaderBytes)) {
    return RemovalVerdict::kTooShort;
  }
  const std::int64_t n = Long(f, 60);
  const std::int64_t length = std::int64_t{f.size} - kWinTpvoBody;
  if (n < kNeHeaderBytes || !Holds(f, n, kNeHeaderBytes) || !LeavesAProgram(f, length) ||
      std::int64_t{f.p} + 3104 < length) {
    return RemovalVerdict::kTooShort;
  }
  const std::int32_t header = static_cast<std::int32_t>(n);
  if (B(f, header) != 'N' || B(f, header + 1) != 'E' || Long(f, f.p + 3108 + 60) != n + 8) {
    return RemovalVerdict::kTooShort;
  }
  const std::int64_t moved = NeHeaderWithSegments(DecreasedSegmentCount(f, header));
  return GoWhen(n + moved + kNeSegmentRecord <= length);
}

}  // namespace zub
