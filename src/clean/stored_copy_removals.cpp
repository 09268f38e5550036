#include "clean/stored_copy_removals.h"

namespace zub {
namespace {

// Where entries 2, 3 and 7 keep the header fields they replaced, as
// offsets from the find position.
struct HeaderCopyTable {
  std::int16_t keypress_sources[18];    // of header bytes 6..23
  std::int32_t eddie_destinations[8];   // header bytes
  std::int32_t eddie_sources[8];        // of eddie_destinations, one by one
  std::int16_t tesqual_sources[18];     // of header bytes 6..23
};

constexpr HeaderCopyTable kHeaderCopyTable = {
    {605, 606, 607, 608, 609, 610, 611, 612, -8, -7, -6, -5, 617, 618, -2, -1, -4, -3},
    {14, 15, 16, 17, 20, 21, 22, 23},
    {1691, 1692, 1689, 1690, 1685, 1686, 1687, 1688},
    {736, 737, 738, 739, 740, 741, 742, 743, -12, -11, -10, -9, 748, 749, -32, -31, -34, -33},
};

// Every byte P + sources[i] inside the file.
template <typename Offset, int N>
bool HoldsSources(const RemovalFile& f, const Offset (&sources)[N]) {
  for (Offset offset : sources) {
    if (!HoldsFromP(f, offset, 1)) return false;
  }
  return true;
}

// Header bytes 6..23 from P + sources[i] (entries 2 and 7).
template <int N>
void CopyHeaderFrom(RemovalFile& f, const std::int16_t (&sources)[N]) {
  for (int i = 0; i < N; ++i) PutB(f, 6 + i, B(f, f.p + sources[i]));
}

}  // namespace

// Entry 2. COM: B(0..15) <- B(P+599..P+614), 1232 bytes off. EXE: header
// bytes 6..23 from the keypress list, 1472 bytes off, new size fields.
void RemoveKeypress(RemovalFile& f) {
  if (IsComFile(f)) {
    CopyBytes(f, 0, f.p + 599, 16);
    CutBody(f, 1232);
    return;
  }
  CopyHeaderFrom(f, kHeaderCopyTable.keypress_sources);
  CutBodyWithSizeFields(f, 1472);
}

RemovalVerdict CheckKeypress(RemovalFile& f) {
  if (IsComFile(f)) return GoWhen(FitsAppendedBody(f, 16, 599, 16, 1232));
  return GoWhen(FitsHeadAndBody(f, 24, 1472) && HoldsSources(f, kHeaderCopyTable.keypress_sources));
}

// Entry 3. COM: B(0..2) <- B(P+1693..P+1695). EXE: SS, SP, IP and CS
// through the eddie lists, new size fields. 1800 bytes off.
void RemoveEddie(RemovalFile& f) {
  if (IsComFile(f)) {
    CopyBytes(f, 0, f.p + 1693, 3);
    CutBody(f, 1800);
    return;
  }
  for (int i = 0; i < 8; ++i) {
    PutB(f, kHeaderCopyTable.eddie_destinations[i], B(f, f.p + kHeaderCopyTable.eddie_sources[i]));
  }
  CutBodyWithSizeFields(f, 1800);
}

RemovalVerdict CheckEddie(RemovalFile& f) {
  if (IsComFile(f)) return GoWhen(FitsAppendedBody(f, 3, 1693, 3, 1800));
  return GoWhen(FitsHeadAndBody(f, 24, 1800) && HoldsSources(f, kHeaderCopyTable.eddie_sources));
}

// Entry 4 (EXE), in this order: IP from B(P-461..P-460); CS less the
// stored delta W(P-459), wrapping; the body is 1635 bytes and B(P-978)
// more, read after the header was written (for P = 998..1001 it is one of
// the new IP or CS bytes).
void RemoveBosh(RemovalFile& f) {
  PutB(f, 20, B(f, f.p - 461));
  PutB(f, 21, B(f, f.p - 460));
  const std::uint16_t delta = W(f, f.p - 459);
  const std::uint16_t infected_cs = W(f, 22);
  PutW(f, 22, static_cast<std::uint16_t>(infected_cs - delta));
  const std::uint8_t extra = B(f, f.p - 978);
  CutWithSizeFields(f, FileSize(f) - 1635 - extra);
}

namespace {

// B(P-978) as entry 4's removal reads it, after it wrote header bytes
// 20..23 (its sources lie at P-461 and beyond, past the header).
std::uint8_t BoshExtraByte(RemovalFile& f) {
  const std::int32_t x = f.p - 978;
  if (x == 20 || x == 21) return B(f, f.p - 461 + (x - 20));
  if (x != 22 && x != 23) return B(f, x);
  const std::uint16_t cs = static_cast<std::uint16_t>(W(f, 22) - W(f, f.p - 459));
  return static_cast<std::uint8_t>(x == 22 ? cs : cs >> 8);
}

}  // namespace

RemovalVerdict CheckBosh(RemovalFile& f) {
  if (!Holds(f, 0, 24) || !HoldsFromP(f, -978, 1) || !HoldsFromP(f, -461, 4)) {
    return RemovalVerdict::kTooShort;
  }
  return GoWhen(LengthFits(f, std::int64_t{f.size} - 1635 - BoshExtraByte(f)));
}

// Entry 5 (COM). B(0..2) <- B(P+3..P+5), 3000 bytes off.
void RemoveGumnam(RemovalFile& f) {
  CopyBytes(f, 0, f.p + 3, 3);
  CutBody(f, 3000);
}

RemovalVerdict CheckGumnam(RemovalFile& f) { return GoWhen(FitsAppendedBody(f, 3, 3, 3, 3000)); }

// Entry 6 (COM). The 'MZ' marker back; the length stays, and the file is
// an EXE file again.
void RemoveBfd(RemovalFile& f) {
  PutB(f, 0, 0x4D);
  PutB(f, 1, 0x5A);
}

RemovalVerdict CheckBfd(RemovalFile& f) { return GoWhen(Holds(f, 0, 2)); }

// Entry 7. As entry 2: COM B(0..15) <- B(P+1420..P+1435), 1495 bytes off;
// EXE header bytes 6..23 from the tesqual list, 1735 bytes off.
void RemoveTesqual(RemovalFile& f) {
  if (IsComFile(f)) {
    CopyBytes(f, 0, f.p + 1420, 16);
    CutBody(f, 1495);
    return;
  }
  CopyHeaderFrom(f, kHeaderCopyTable.tesqual_sources);
  CutBodyWithSizeFields(f, 1735);
}

RemovalVerdict CheckTesqual(RemovalFile& f) {
  if (IsComFile(f)) return GoWhen(FitsAppendedBody(f, 16, 1420, 16, 1495));
  return GoWhen(FitsHeadAndBody(f, 24, 1735) && HoldsSources(f, kHeaderCopyTable.tesqual_sources));
}

// Entry 13. COM: B(0), B(1), B(2) <- B(P-6), B(P-5), B(P-2). EXE: SS, SP
// from P+165, IP, CS from P+169, new size fields. 835 bytes off.
void RemoveFeist(RemovalFile& f) {
  if (IsComFile(f)) {
    PutB(f, 0, B(f, f.p - 6));
    PutB(f, 1, B(f, f.p - 5));
    PutB(f, 2, B(f, f.p - 2));
    CutBody(f, 835);
    return;
  }
  CopyBytes(f, 14, f.p + 165, 4);
  CopyBytes(f, 20, f.p + 169, 4);
  CutBodyWithSizeFields(f, 835);
}

RemovalVerdict CheckFeist(RemovalFile& f) {
  if (IsComFile(f)) return GoWhen(FitsAppendedBody(f, 3, -6, 5, 835));
  return GoWhen(FitsAppendedBody(f, 24, 165, 8, 835));
}

// Entry 16. COM: B(0..2) <- B(P+7..P+9). EXE: header bytes 6..19 from
// P+96 with the SS high byte one less (wrapping), IP and CS from P+58, new
// size fields. 1310 bytes off.
void RemoveBarrotes(RemovalFile& f) {
  if (IsComFile(f)) {
    CopyBytes(f, 0, f.p + 7, 3);
    CutBody(f, 1310);
    return;
  }
  constexpr std::int32_t kSsHigh = 15;
  for (std::int32_t x = 6; x <= 19; ++x) {
    const std::uint8_t stored = B(f, f.p + 96 + (x - 6));
    PutB(f, x, x == kSsHigh ? static_cast<std::uint8_t>(stored - 1) : stored);
  }
  CopyBytes(f, 20, f.p + 58, 4);
  CutBodyWithSizeFields(f, 1310);
}

RemovalVerdict CheckBarrotes(RemovalFile& f) {
  if (IsComFile(f)) return GoWhen(FitsAppendedBody(f, 3, 7, 3, 1310));
  return GoWhen(FitsAppendedBody(f, 24, 96, 14, 1310) && HoldsFromP(f, 58, 4));
}

// Entry 17. B(0..23) from the copy at NatasCopyPosition (the size fields of
// an EXE header among them), 4744 bytes off.
void RemoveNatas(RemovalFile& f) {
  CopyBytes(f, 0, f.s.natas_copy_position, 24);
  CutBody(f, 4744);
}

RemovalVerdict CheckNatas(RemovalFile& f) {
  return GoWhen(FitsHeadAndBody(f, 24, 4744) && Holds(f, f.s.natas_copy_position, 24));
}

namespace {

// Entry 19's old length: the high word of the size, the low word from
// W(P-786).
std::int32_t June12Length(RemovalFile& f) {
  const std::uint32_t high = static_cast<std::uint32_t>(FileSize(f)) & 0xFFFF0000u;
  return static_cast<std::int32_t>(high | W(f, f.p - 786));
}

}  // namespace

// Entry 19 (EXE). SP, SS, IP, CS from P-768, P-766, P-764, P-762, new size
// fields for the length worked out before them.
void RemoveJune12Exe(RemovalFile& f) {
  const std::int32_t length = June12Length(f);
  CopyBytes(f, 16, f.p - 768, 2);
  CopyBytes(f, 14, f.p - 766, 2);
  CopyBytes(f, 20, f.p - 764, 4);
  CutWithSizeFields(f, length);
}

RemovalVerdict CheckJune12Exe(RemovalFile& f) {
  if (!Holds(f, 0, 24) || !HoldsFromP(f, -786, 2) || !HoldsFromP(f, -768, 8)) {
    return RemovalVerdict::kTooShort;
  }
  return GoWhen(LengthFits(f, June12Length(f)));
}

// Entry 21 (EXE). Header bytes 14..23 <- B(P+428..P+437), 438 bytes off,
// new size fields.
void RemoveWhisper(RemovalFile& f) {
  CopyBytes(f, 14, f.p + 428, 10);
  CutBodyWithSizeFields(f, 438);
}

RemovalVerdict CheckWhisper(RemovalFile& f) { return GoWhen(FitsAppendedBody(f, 24, 428, 10, 438)); }

// Entry 27. B(0..30) <- B(P+3719..P+3749) (an EXE header's size fields
// among them), 3783 bytes off.
void RemoveTpvo(RemovalFile& f) {
  CopyBytes(f, 0, f.p + 3719, 31);
  CutBody(f, 3783);
}

RemovalVerdict CheckTpvo(RemovalFile& f) { return GoWhen(FitsAppendedBody(f, 31, 3719, 31, 3783)); }

}  // namespace zub
