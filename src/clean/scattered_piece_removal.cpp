#include "clean/scattered_piece_removal.h"

#include "platform/byte_order.h"

namespace zub {
namespace {

constexpr std::int32_t kOneHalfBody = 3544;
constexpr int kPieces = 10;
constexpr std::int32_t kPieceBytes = 10;
constexpr std::uint8_t kFirstBytesAt = 16;  // record offsets of the parts
constexpr std::uint8_t kPlacesAt = 42;
constexpr std::uint8_t kPiecesAt = 64;
constexpr std::int32_t kComPrefix = 256;  // the program prefix before a COM image

std::int32_t FirstBytes(bool exe) { return exe ? 26 : 3; }

std::uint16_t RecordWord(const ProgramState& s, std::uint8_t at) {
  return Word(s.one_half_record + at);
}

// The file position of piece i (0-based): a COM program's memory offset
// less its prefix, within 16 bits; an EXE program's offset in its entry
// code segment from base, the file position of that segment's offset 0.
std::int64_t PiecePlace(const ProgramState& s, int i, bool exe, std::int64_t base) {
  const std::uint16_t w = RecordWord(s, static_cast<std::uint8_t>(kPlacesAt + 2 * i));
  if (!exe) return static_cast<std::uint16_t>(w - kComPrefix);
  const std::int64_t place = w + base;
  return place < 0 ? place + 65536 : place;
}

// Base := P - IP, IP the EXE header's W(20); P is the entry point.
std::int64_t EntrySegmentBase(RemovalFile& f) { return std::int64_t{f.p} - W(f, 20); }

}  // namespace

// Entry 11, by the file's kind (a file that begins with ZM is an EXE file
// here, although its detector followed it as a COM file). The first 3
// (COM) or 26 (EXE) bytes from record bytes 16 on; for each piece i =
// 1..10 the 10 bytes of record block i (at 64 + 10(i-1)) at its place from
// the record word at 42 + 2(i-1); cut 3544 bytes off. The EXE header's
// size fields come back with the first 26 bytes.
void RemoveOneHalf(RemovalFile& f) {
  const ProgramState& s = f.s;
  const bool exe = !IsComFile(f);
  const std::int64_t base = exe ? EntrySegmentBase(f) : 0;
  for (std::int32_t j = 0; j < FirstBytes(exe); ++j) {
    PutB(f, j, s.one_half_record[kFirstBytesAt + j]);
  }
  for (int i = 0; i < kPieces; ++i) {
    const std::int32_t place = static_cast<std::int32_t>(PiecePlace(s, i, exe, base));
    for (std::int32_t k = 0; k < kPieceBytes; ++k) {
      PutB(f, place + k, s.one_half_record[kPiecesAt + kPieceBytes * i + k]);
    }
  }
  CutBody(f, kOneHalfBody);
}

// For an EXE, W(20) inside the file; a new length that leaves a program
// at least as long as the first bytes; and every piece's ten bytes inside
// the program that the cut keeps, not in the virus body or beyond it.
RemovalVerdict CheckOneHalf(RemovalFile& f) {
  const bool exe = !IsComFile(f);
  if (exe && !Holds(f, 20, 2)) return RemovalVerdict::kTooShort;
  const std::int64_t length = std::int64_t{f.size} - kOneHalfBody;
  if (length < FirstBytes(exe)) return RemovalVerdict::kTooShort;
  const std::int64_t base = exe ? EntrySegmentBase(f) : 0;
  for (int i = 0; i < kPieces; ++i) {
    const std::int64_t place = PiecePlace(f.s, i, exe, base);
    if (place < 0 || place + kPieceBytes > length) return RemovalVerdict::kTooShort;
  }
  return RemovalVerdict::kGo;
}

}  // namespace zub
