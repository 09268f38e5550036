#include "clean/encoded_copy_removals.h"

#include "platform/byte_order.h"

namespace zub {
namespace {

// Entry 1: the EXE signature stays.
std::int32_t KhobarFirstByte(const RemovalFile& f) { return IsComFile(f) ? 0 : 2; }

// Entry 1's old length: byte j = B(P+1437+j) XOR B(P+1439+j), j = 0..3,
// little-endian.
std::int64_t KhobarLength(RemovalFile& f) {
  std::uint32_t length = 0;
  for (std::int32_t j = 3; j >= 0; --j) {
    const std::uint8_t byte = B(f, f.p + 1437 + j) ^ B(f, f.p + 1439 + j);
    length = (length << 8) | byte;
  }
  return length;
}

constexpr std::uint16_t kMzKey = 0x5A4D;
constexpr std::uint16_t kZmKey = 0x4D5A;

// Entry 24's chain: the restored word of header bytes 2j, 2j+1 (j >= 1).
std::uint16_t UnskipWord(RemovalFile& f, std::int32_t j) {
  return W(f, f.p + 1031 + 2 * j) ^ W(f, f.p + 1031 + 2 * (j - 1));
}

// Entry 24's old length from the restored size fields (bytes in the last
// page, pages); none when the page count is 0.
bool UnskipLength(std::uint16_t last_page, std::uint16_t pages, std::int64_t& length) {
  if (pages == 0) return false;
  length = last_page == 0 ? std::int64_t{pages} * 512 : (std::int64_t{pages} - 1) * 512 + last_page;
  return true;
}

}  // namespace

// Entry 1. For k = s..25: B(k) := B(P+1268+k) XOR B(P+1270+k), s = 0 in a
// COM file, 2 in an EXE file (whose size fields come with it); then the
// cut to the decoded old length.
void RemoveKhobar(RemovalFile& f) {
  for (std::int32_t k = KhobarFirstByte(f); k <= 25; ++k) {
    PutB(f, k, B(f, f.p + 1268 + k) ^ B(f, f.p + 1270 + k));
  }
  CutFile(f, static_cast<std::int32_t>(KhobarLength(f)));
}

RemovalVerdict CheckKhobar(RemovalFile& f) {
  const std::int32_t first = KhobarFirstByte(f);
  if (!Holds(f, 0, 26) || !HoldsFromP(f, 1268 + first, 28 - first) ||
      !HoldsFromP(f, 1437, 6)) {
    return RemovalVerdict::kTooShort;
  }
  return GoWhen(LengthFits(f, KhobarLength(f)));
}

// Entry 9 (COM). The 55 bytes from P+34 decoded in 54 overlapping words
// with two running keys; decoded bytes 11..13 are the first three; the
// file ends at P-1.
void RemoveGravity(RemovalFile& f) {
  std::uint8_t block[55];
  for (std::int32_t k = 0; k < 55; ++k) block[k] = B(f, f.p + 34 + k);
  std::uint16_t a = static_cast<std::uint16_t>(static_cast<std::uint16_t>(f.p - 1) + 0x0123);
  std::uint16_t key = 0x0682;
  for (int step = 0; step < 54; ++step) {
    PutWord(block + step, static_cast<std::uint16_t>(Word(block + step) ^ key ^ a));
    a = static_cast<std::uint16_t>(a + 1);
    key = static_cast<std::uint16_t>(key - 1);
  }
  PutB(f, 0, block[11]);
  PutB(f, 1, block[12]);
  PutB(f, 2, block[13]);
  CutFile(f, f.p - 1);
}

RemovalVerdict CheckGravity(RemovalFile& f) {
  return GoWhen(Holds(f, 0, 3) && HoldsFromP(f, 34, 55) && LengthFits(f, std::int64_t{f.p} - 1));
}

// Entry 10. COM: B(0..2) := NOT B(P+102..P+104). EXE: header bytes 2..23
// := NOT B(P+104..P+125), the size fields among them. 4000 bytes off.
void RemoveDiehard2(RemovalFile& f) {
  const std::int32_t first = IsComFile(f) ? 0 : 2;
  const std::int32_t last = IsComFile(f) ? 2 : 23;
  const std::int32_t from = IsComFile(f) ? 102 : 104;
  for (std::int32_t x = first; x <= last; ++x) {
    PutB(f, x, static_cast<std::uint8_t>(~B(f, f.p + from + (x - first))));
  }
  CutBody(f, 4000);
}

RemovalVerdict CheckDiehard2(RemovalFile& f) {
  if (IsComFile(f)) return GoWhen(FitsAppendedBody(f, 3, 102, 3, 4000));
  return GoWhen(FitsAppendedBody(f, 24, 104, 22, 4000));
}

// Entry 12. Key byte B(P+8). COM: B(0..2) := B(P+286..P+288) XOR key. EXE:
// SS, SP := B(P+293..P+296) XOR key, IP, CS := B(P+286..P+289) XOR key, new
// size fields. 1561 bytes off.
void RemoveDramolek(RemovalFile& f) {
  const std::uint8_t key = B(f, f.p + 8);
  if (IsComFile(f)) {
    for (std::int32_t k = 0; k < 3; ++k) PutB(f, k, B(f, f.p + 286 + k) ^ key);
    CutBody(f, 1561);
    return;
  }
  for (std::int32_t k = 0; k < 4; ++k) PutB(f, 14 + k, B(f, f.p + 293 + k) ^ key);
  for (std::int32_t k = 0; k < 4; ++k) PutB(f, 20 + k, B(f, f.p + 286 + k) ^ key);
  CutBodyWithSizeFields(f, 1561);
}

RemovalVerdict CheckDramolek(RemovalFile& f) {
  const bool key = HoldsFromP(f, 8, 1);
  if (IsComFile(f)) return GoWhen(key && FitsAppendedBody(f, 3, 286, 3, 1561));
  return GoWhen(key && FitsAppendedBody(f, 24, 286, 11, 1561));
}

// Entry 23 (COM). Key word K0 = B(P+6), K1 = B(P+7): B(0), B(1) from P+24
// with K0, K1; B(2), B(3) from P+29 with the key swapped. 1027 bytes off.
void RemoveJunkie(RemovalFile& f) {
  const std::uint8_t k0 = B(f, f.p + 6);
  const std::uint8_t k1 = B(f, f.p + 7);
  PutB(f, 0, B(f, f.p + 24) ^ k0);
  PutB(f, 1, B(f, f.p + 25) ^ k1);
  PutB(f, 2, B(f, f.p + 29) ^ k1);
  PutB(f, 3, B(f, f.p + 30) ^ k0);
  CutBody(f, 1027);
}

RemovalVerdict CheckJunkie(RemovalFile& f) {
  return GoWhen(HoldsFromP(f, 6, 2) && FitsAppendedBody(f, 4, 24, 7, 1027));
}

// Entry 24 (EXE). Header bytes 2..25 from a chain of words XORed each with
// the one before, the first with the key W(P+1510); the cut to the length
// the restored size fields give.
void RemoveUnskip(RemovalFile& f) {
  std::uint16_t previous = W(f, f.p + 1510);
  for (std::int32_t j = 0; j <= 12; ++j) {
    const std::uint16_t stored = W(f, f.p + 1031 + 2 * j);
    if (j >= 1) PutW(f, 2 * j, static_cast<std::uint16_t>(stored ^ previous));
    previous = stored;
  }
  std::int64_t length = 0;
  UnskipLength(W(f, 2), W(f, 4), length);  // the check made sure there is one
  CutFile(f, static_cast<std::int32_t>(length));
}

// Refused when the key reads 'MZ' or 'ZM', and when the restored page
// count is 0, which gives no length.
RemovalVerdict CheckUnskip(RemovalFile& f) {
  if (!Holds(f, 0, 26) || !HoldsFromP(f, 1510, 2) || !HoldsFromP(f, 1031, 26)) {
    return RemovalVerdict::kTooShort;
  }
  const std::uint16_t key = W(f, f.p + 1510);
  if (key == kMzKey || key == kZmKey) return RemovalVerdict::kRefused;
  std::int64_t length = 0;
  if (!UnskipLength(UnskipWord(f, 1), UnskipWord(f, 2), length)) return RemovalVerdict::kRefused;
  return GoWhen(LengthFits(f, length));
}

// Entry 25. Key byte B(P+1782). COM: B(0..2) := B(P+1762..P+1764) XOR key.
// EXE: a, b, c, d := B(P+1770..P+1773) XOR key go to header bytes 14..17
// as c, d, a, b; IP, CS := B(P+625..P+628) XOR key; new size fields. 1800
// bytes off.
void RemoveInferno(RemovalFile& f) {
  const std::uint8_t key = B(f, f.p + 1782);
  if (IsComFile(f)) {
    for (std::int32_t k = 0; k < 3; ++k) PutB(f, k, B(f, f.p + 1762 + k) ^ key);
    CutBody(f, 1800);
    return;
  }
  std::uint8_t decoded[4];
  for (std::int32_t k = 0; k < 4; ++k) decoded[k] = B(f, f.p + 1770 + k) ^ key;
  PutB(f, 14, decoded[2]);
  PutB(f, 15, decoded[3]);
  PutB(f, 16, decoded[0]);
  PutB(f, 17, decoded[1]);
  for (std::int32_t k = 0; k < 4; ++k) PutB(f, 20 + k, B(f, f.p + 625 + k) ^ key);
  CutBodyWithSizeFields(f, 1800);
}

RemovalVerdict CheckInferno(RemovalFile& f) {
  const bool key = HoldsFromP(f, 1782, 1);
  if (IsComFile(f)) return GoWhen(key && FitsAppendedBody(f, 3, 1762, 3, 1800));
  return GoWhen(key && FitsAppendedBody(f, 24, 1770, 4, 1800) && HoldsFromP(f, 625, 4));
}

}  // namespace zub
