/*
 * Builds small clean programs from predictable filler and derives from them the samples that a
 * scan should find and a removal should restore. Most samples take one path: AppendBody adds
 * filler behind the program and redirects its entry, Restoring plants the signature and records
 * the expected result, and the entry's own code then stores the original bytes at the offsets and
 * in the encoding that entry uses. The saved bytes are taken from the clean copy, since the
 * sample's header has been changed by then. InfectedProgram picks the builder for an entry, and
 * SearchedCases gives the pairs of entry and kind that fit together.
 */
#include "support/sample_builder.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace zub::test {
namespace {

// 2000 is 125 x 16, so for entries 2 and 7, which count in units of 16 bytes, the body starts
// exactly where the header word points.
constexpr std::size_t kComSize = 2000;
constexpr std::size_t kExeSize = 1200;
constexpr std::size_t kNeSize = 1024;
constexpr std::size_t kNeHeader = 0x80;  // where the clean NE program keeps its new header
constexpr std::uint16_t kNeSegments = 2;

// Filler of the clean programs: 20h..5Ch, no jump opcode, no "t", no
// first byte of a signature.
std::uint8_t ProgramFiller(std::size_t offset) {
  // The period of 61 also helps the comparison after a removal: a byte restored from a wrong
  // offset differs unless the error is a multiple of 61.
  return static_cast<std::uint8_t>(0x20 + offset % 61);
}

// Filler of the virus bodies: 60h..7Eh, never equal to program filler.
std::uint8_t BodyFiller(std::size_t offset) {
  return static_cast<std::uint8_t>(0x60 + offset % 31);
}

// Indexed by entry number; slot 0 only keeps the numbers aligned. Entries 11, 17 and 26 are empty
// here: 11 and 26 build their bytes themselves, and for 17 only the position is recorded.
const std::array<Bytes, 29> kPatterns = {{
    {},
    {0xE8, 0x05, 0x00, 0x74, 0x29},
    {0xE8, 0x6C, 0x00, 0xE8, 0x2D},
    {0xE8, 0x00, 0x00, 0x5E, 0x81, 0xEE, 0x6B, 0x00},
    {0x8C, 0xD8, 0x2E, 0xA3, 0x5F},
    {0xE8, 0x6D, 0x00},
    {0xA1, 0x02, 0x00, 0xBA, 0x80},
    {0xE8, 0x6D, 0x00, 0xE8, 0x28},
    {0xBC, 0x00, 0x06, 0x00, 0x06},
    {0xFA, 0x8B, 0xEC, 0xE8, 0x00},
    {0xE8, 0x00, 0x00, 0x5B, 0x8D},
    {},
    {0x06, 0x1E, 0x50, 0x53, 0x51},
    {0xE8, 0x00, 0x00, 0x5E, 0x81, 0xEE, 0x0D, 0x01},
    {0x0E, 0x1F, 0xFF, 0x36, 0x1C},
    {0xB9, 0x04, 0x00, 0xBB, 0x86},
    {0xE8, 0x11, 0x04},
    {},
    {0x8C, 0xCA, 0x2E, 0x89, 0x16, 0x0D},
    {0xFC, 0xEB, 0x00, 0x2E, 0x80},
    {0x0E, 0x8C, 0xC8, 0x05},
    {0xE8, 0x00, 0x00, 0x5E, 0x83},
    {0x0E, 0x1F, 0xBF},
    {0xB9, 0xF4, 0x01, 0x26, 0x81},
    {0x06, 0x2E, 0x8F, 0x06, 0xE4},
    {0xE8, 0xB9, 0x00, 0xEB, 0x0B},
    {},
    {0x0E, 0x1F, 0xE8, 0x00, 0x00},
    {0x60, 0x1E, 0x06, 0xE8, 0x00},
}};

// Searched in: 0 both, 1 COM, 2 EXE (as in the scanner's table).
constexpr std::array<int, 29> kKinds = {0, 0, 0, 0, 2, 1, 1, 0, 0, 1, 0, 0, 0, 0, 1,
                                        1, 0, 0, 2, 2, 1, 2, 0, 1, 2, 0, 0, 0, 2};

// Overwrites in place and never grows the file; at() throws when a piece does not fit, so a wrong
// offset in a layout stops the test at once.
void Put(Bytes& file, std::size_t at, const Bytes& bytes) {
  for (std::size_t k = 0; k < bytes.size(); ++k) file.at(at + k) = bytes[k];
}

// bytes from..from+count-1 of source, each XOR key.
Bytes Slice(const Bytes& source, std::size_t from, std::size_t count, std::uint8_t key = 0) {
  Bytes out;
  for (std::size_t k = 0; k < count; ++k) out.push_back(source.at(from + k) ^ key);
  return out;
}

Bytes Inverted(Bytes bytes) {
  for (auto& b : bytes) b = static_cast<std::uint8_t>(~b);
  return bytes;
}

// The filler is numbered by file offset and not from the start of the body, so behind a COM
// program of 2000 bytes it begins with 70h (2000 mod 31 = 16).
Bytes WithBody(const Bytes& clean, std::size_t body_length) {
  Bytes file = clean;
  for (std::size_t k = 0; k < body_length; ++k) file.push_back(BodyFiller(clean.size() + k));
  return file;
}

// A near jump at offset 0 whose W(1) is the given value.
void NearJumpWord(Bytes& file, std::size_t word) {
  // The jump is three bytes long and counts from its own end, so its target is word + 3: the word
  // 000Dh leads to offset 16.
  file[0] = 0xE9;
  PutWord(file, 1, static_cast<std::uint16_t>(word));
}

// The header holds the bytes used in the last 512-byte page and the number of pages, a partial
// page included: 1200 bytes give 176 and 3, while 1024 give 0 and 2. It measures the file, so call
// it after the last change of length.
void WriteSizeFields(Bytes& file) {
  PutWord(file, 2, static_cast<std::uint16_t>(file.size() % 512));
  PutWord(file, 4, static_cast<std::uint16_t>(file.size() / 512 + (file.size() % 512 ? 1 : 0)));
}

// The header changes of an EXE infection: entry point at position, the
// virus's own stack (unless keep_stack), size fields of the grown file.
void InfectExeHeader(Bytes& file, std::size_t position, bool keep_stack = false) {
  // The entry point counts from the end of the header, so position must not lie below load. For a
  // 32-byte header and position 1216 the distance is 1184, which is stored as segment 74 and
  // offset 0.
  const std::size_t load = std::size_t{GetWord(file, 8)} * 16;
  PutWord(file, 0x16, static_cast<std::uint16_t>((position - load) / 16));
  PutWord(file, 0x14, static_cast<std::uint16_t>((position - load) % 16));
  // A sample whose entry saves no stack fields must keep the program's own, or the removal could
  // not bring them back.
  if (!keep_stack) {
    PutWord(file, 0x0E, 0x0777);
    PutWord(file, 0x10, 0x0F00);
  }
  WriteSizeFields(file);
}

// Stores values[first..last] so that value k = B(base+k) XOR B(base+k+2).
void PutPairXor(Bytes& file, std::size_t base, const Bytes& values, std::size_t first,
                std::size_t last) {
  // Runs from the last value down because each byte needs the final byte two places above it. The
  // two bytes behind the last value act as the seed and must not change afterwards: with 61h
  // there, the value 4Dh is stored as 2Ch. The decrement inside the condition lets first be 0
  // without the index wrapping.
  for (std::size_t k = last + 1; k-- > first;) {
    file.at(base + k) = values[k] ^ file.at(base + k + 2);
  }
}

Bytes Le32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

Bytes CleanCom() {
  Bytes file(kComSize);
  for (std::size_t x = 0; x < file.size(); ++x) file[x] = ProgramFiller(x);
  NearJumpWord(file, 0x000D);
  return file;
}

Bytes CleanExe() {
  Bytes file(kExeSize);
  for (std::size_t x = 0; x < file.size(); ++x) file[x] = ProgramFiller(x);
  // The header is cleared before its fields are set. CS and IP stay zero, so the clean program
  // starts at offset 32, right behind the header.
  for (std::size_t x = 0; x < 32; ++x) file[x] = 0;
  file[0] = 'M';
  file[1] = 'Z';
  WriteSizeFields(file);
  PutWord(file, 8, 2);        // header of 32 bytes
  PutWord(file, 10, 0x0010);  // minimum and maximum allocation
  PutWord(file, 12, 0xFFFF);
  PutWord(file, 14, 0x0030);  // SS:SP
  PutWord(file, 16, 0x0200);
  PutWord(file, 18, 0x1234);  // checksum
  PutWord(file, 24, 0x001C);  // relocation table offset
  return file;
}

// The room a new-format program of `segments` segments needs: its header
// and segment table with one record more for an infection, rounded up to
// whole 16-byte sectors.
std::size_t NeSize(std::uint16_t segments) {
  // Two segments need 128 + 64 + 24 + 16 = 232 bytes and get the usual 1024; 256 segments need
  // 2264, rounded up to 2272. The rounding makes the program end on a sector boundary, where
  // WinTpvo lets the body begin.
  const std::size_t needed = kNeHeader + 64 + 8 * (std::size_t{segments} + 1) + 16;
  return std::max(kNeSize, (needed + 15) / 16 * 16);
}

Bytes CleanNe(std::uint16_t segments = kNeSegments) {
  Bytes file(NeSize(segments));
  for (std::size_t x = 0; x < file.size(); ++x) file[x] = ProgramFiller(x);
  for (std::size_t x = 0; x < 64; ++x) file[x] = 0;
  file[0] = 'M';
  file[1] = 'Z';
  WriteSizeFields(file);
  PutWord(file, 8, 4);  // 64-byte DOS header, stub from 64
  PutWord(file, 12, 0xFFFF);
  PutWord(file, 16, 0x00B8);
  PutWord(file, 0x18, 0x0040);  // new-format executable
  PutWord(file, 0x3C, kNeHeader);
  const std::size_t n = kNeHeader;
  // The segment table is cleared along with the header; of its records only the first two are
  // filled in below, and further ones stay zero.
  for (std::size_t x = n; x < n + 64 + 8 * std::size_t{segments}; ++x) file[x] = 0;
  file[n] = 'N';
  file[n + 1] = 'E';
  file[n + 2] = 5;
  PutWord(file, n + 4, 0x0060);  // entry table
  PutWord(file, n + 6, 0x0010);
  PutWord(file, n + 0x14, 0x0010);  // entry IP
  PutWord(file, n + 0x16, 1);       // entry segment
  PutWord(file, n + 0x1C, segments);
  PutWord(file, n + 0x1E, 1);
  PutWord(file, n + 0x22, 0x0040);  // segment table right after the header
  PutWord(file, n + 0x24, 0x0050);  // resource table
  PutWord(file, n + 0x26, 0x0050);  // resident names
  PutWord(file, n + 0x28, 0x0058);  // module references
  PutWord(file, n + 0x2A, 0x005A);  // imported names
  PutWord(file, n + 0x2C, 0x0300);  // non-resident names (file offset)
  PutWord(file, n + 0x32, 4);       // alignment shift: 16-byte sectors
  file[n + 0x36] = 2;
  // Segment 1 at sector 20h (file offset 200h), segment 2 at sector 30h.
  PutWord(file, n + 0x40, 0x0020);
  PutWord(file, n + 0x42, 0x0100);
  PutWord(file, n + 0x46, 0x0100);
  PutWord(file, n + 0x48, 0x0030);
  PutWord(file, n + 0x4A, 0x0080);
  PutWord(file, n + 0x4E, 0x0080);
  return file;
}

bool IsExe(SampleKind kind) { return kind != SampleKind::kCom; }

// The virus start of most samples: just behind the program.
std::size_t BodyStart(const Bytes& clean) { return clean.size(); }

// Infections whose signature lies at the near-jump target (COM, W(1) + 3)
// or at the EXE entry point, with the body appended to the program.
struct Appended {
  Bytes clean;
  Bytes file;
  // File offset of the signature; the places of the saved bytes are counted from here, some of
  // them backwards.
  std::size_t p;
};

// p_in_body leaves room in front of the signature for entries that save bytes there. In a COM file
// jump_bias is the distance from W(1) to the signature: with p_in_body 16 and bias 3 the signature
// is at 2016 and the word is 2013. A larger bias puts the signature behind the jump target, by 3
// bytes for bias 6 and by 10 for bias 13.
Appended AppendBody(SampleKind kind, std::size_t body, std::size_t p_in_body,
                    std::size_t jump_bias = 3, bool keep_stack = false) {
  Appended a{CleanProgram(kind), {}, 0};
  a.file = WithBody(a.clean, body);
  a.p = BodyStart(a.clean) + p_in_body;
  if (IsExe(kind)) {
    InfectExeHeader(a.file, a.p, keep_stack);
  } else {
    NearJumpWord(a.file, a.p - jump_bias);
  }
  return a;
}

// Plants the pattern in the sample and leaves the clean copy alone. Callers store the saved bytes
// afterwards, so a saved byte that falls inside the pattern would damage it.
Sample Restoring(const Appended& a, int entry) {
  Sample s;
  s.bytes = a.file;
  s.position = static_cast<std::int32_t>(a.p);
  s.cleaned = a.clean;
  if (!kPatterns[entry].empty()) Put(s.bytes, a.p, kPatterns[entry]);
  return s;
}

// Entries 2 and 7 in COM files: the position is (W(2) x 16 mod 65536) + c.
Sample HeaderWordTwoCom(int entry, std::size_t body, std::size_t copy_from) {
  Appended a{CleanCom(), {}, 0};
  a.file = WithBody(a.clean, body);
  // For 2000 bytes the word is 125, and 125 x 16 + 51 puts entry 2 at 2051; entry 7 lands at 2059.
  // The word replaces bytes 2 and 3 of the program, which are among the 16 saved below.
  const std::uint16_t w2 = static_cast<std::uint16_t>(a.clean.size() / 16);
  PutWord(a.file, 2, w2);
  a.p = std::size_t{static_cast<std::uint16_t>(w2 * 16)} + (entry == 2 ? 51 : 59);
  Sample s = Restoring(a, entry);
  Put(s.bytes, a.p + copy_from, Slice(a.clean, 0, 16));
  return s;
}

// Entries 2 and 7 in EXE files: header bytes 6..23 from P + source i.
Sample HeaderCopyExe(int entry, std::size_t body, std::size_t p_in_body,
                     const std::array<int, 18>& sources) {
  Appended a = AppendBody(SampleKind::kExe, body, p_in_body);
  Sample s = Restoring(a, entry);
  for (std::size_t i = 0; i < sources.size(); ++i) {
    // A source may be negative, meaning in front of P: the int turns into a huge unsigned value
    // and the sum wraps back, so 1216 with -8 gives 1208. The body must therefore have at least
    // that many bytes before P.
    s.bytes.at(a.p + sources[i]) = a.clean[6 + i];
  }
  return s;
}

Sample Khobar(SampleKind kind) {
  Appended a{CleanProgram(kind), {}, 0};
  a.file = WithBody(a.clean, 1500);
  a.p = BodyStart(a.clean) + 16;
  if (IsExe(kind)) {
    InfectExeHeader(a.file, a.p);
  } else {
    // A COM sample carries the position in the same two words where an EXE header has CS and IP,
    // so one formula finds both. They lie within the 26 bytes saved below.
    PutWord(a.file, 0x16, 0);
    PutWord(a.file, 0x14, static_cast<std::uint16_t>(a.p));
  }
  Sample s = Restoring(a, 1);
  // In an EXE file the first two bytes are not stored, as the "MZ" is never changed. This chain
  // and its seed end at P + 1295, well before the one for the original length at P + 1437, so the
  // two do not disturb each other.
  PutPairXor(s.bytes, a.p + 1268, a.clean, IsExe(kind) ? 2 : 0, 25);
  PutPairXor(s.bytes, a.p + 1437, Le32(static_cast<std::uint32_t>(a.clean.size())), 0, 3);
  return s;
}

Sample Bosh() {
  Appended a = AppendBody(SampleKind::kExe, 1635, 1000, 3, /*keep_stack=*/true);
  Sample s = Restoring(a, 4);
  s.bytes[a.p - 461] = a.clean[20];
  s.bytes[a.p - 460] = a.clean[21];
  // The record holds how far the entry segment moved and not the old segment itself: the new one
  // is (2200 - 32) / 16 = 135 and the old one 0, so 135 is stored.
  PutWord(s.bytes, a.p - 459,
          static_cast<std::uint16_t>(GetWord(s.bytes, 22) - GetWord(a.clean, 22)));
  s.bytes[a.p - 978] = 0;  // no extra body bytes
  return s;
}

Sample Bfd() {
  Sample s;
  s.cleaned = CleanExe();
  s.bytes = s.cleaned;
  // The jump replaces "MZ", so the file reads as a COM program even though it is built from an
  // EXE, and it is searched as COM. Its length does not change.
  s.bytes[0] = 0xEB;  // short jump over the header: B(1) + 2 = 32
  s.bytes[1] = 0x1E;
  s.position = 32;
  Put(s.bytes, 32, kPatterns[6]);
  Put(s.cleaned, 32, kPatterns[6]);  // the removal only puts back "MZ"
  return s;
}

Sample DirII(SampleKind kind) {
  Sample s;
  s.bytes = CleanProgram(kind);
  s.position = kind == SampleKind::kCom ? 0 : 32;
  Put(s.bytes, s.position, kPatterns[8]);
  s.cleaned = s.bytes;  // nothing is removed
  return s;
}

// The two running keys of entry 9 applied to a 55-byte block; the same
// steps encode and decode, since the masks do not depend on the data.
void GravitySteps(Bytes& block, std::size_t p) {
  std::uint16_t a = static_cast<std::uint16_t>(static_cast<std::uint16_t>(p - 1) + 0x0123);
  std::uint16_t k = 0x0682;
  for (std::size_t s = 0; s < 54; ++s) {
    // Each step masks two neighbouring bytes, so 54 steps cover 55 bytes and the inner ones are
    // changed twice. For P = 2001 the first mask is 0682h XOR 08F3h = 0E71h: 71h goes to byte 0
    // and 0Eh to byte 1.
    const std::uint16_t mask = static_cast<std::uint16_t>(k ^ a);
    block[s] ^= static_cast<std::uint8_t>(mask);
    block[s + 1] ^= static_cast<std::uint8_t>(mask >> 8);
    ++a;
    --k;
  }
}

Sample Gravity() {
  Appended a = AppendBody(SampleKind::kCom, 200, 1);  // the cut is at P - 1
  Sample s = Restoring(a, 9);
  Bytes block = Slice(s.bytes, a.p + 34, 55);
  // The saved bytes must be in the block before it is enciphered; they lie at its offset 11, which
  // is P + 45 in the file.
  Put(block, 11, Slice(a.clean, 0, 3));
  GravitySteps(block, a.p);
  Put(s.bytes, a.p + 34, block);
  return s;
}

// Where entry 11's chain starts in a program that begins with 'ZM': the
// COM reading's W(1) + 3, with 'M' as the low byte of W(1) and B(2) = 1.
constexpr std::size_t kZmChainStart = 0x014D + 3;

// Entry 11: ten 10-byte pieces in the program, the first at its entry,
// chained by jumps; the saved bytes lie enciphered in the body. In an EXE
// program that begins with 'ZM' the chain starts at the entry point and at
// W(1) + 3 alike, and the record lies where the COM reading looks for it.
Sample OneHalf(SampleKind kind, bool zm = false) {
  constexpr std::uint16_t kKey = 0x1357;
  constexpr std::uint16_t kDelta = 0x0246;
  Bytes clean = CleanProgram(kind);
  if (zm) std::swap(clean[0], clean[1]);
  Bytes file = WithBody(clean, 3544);
  // The pieces are 10 bytes long and 40 apart, so they do not overlap and each reaches the next
  // with a short jump. They start at 100 in a COM file, at 132 in an EXE and at 336 in the 'ZM'
  // case.
  const std::size_t first_place = zm ? kZmChainStart : (IsExe(kind) ? 32 : 0) + 100;
  std::vector<std::int32_t> places;
  for (int i = 0; i < 10; ++i) places.push_back(static_cast<std::int32_t>(first_place + 40 * i));
  const std::size_t p0 = places[0];
  const std::size_t record_at = clean.size() + 100;
  std::uint16_t address = 0;
  std::size_t base = 0;  // file offset of memory offset 0
  if (IsExe(kind)) {
    InfectExeHeader(file, p0);
    // Entry position less IP gives the file offset of the entry segment's start: 132 - 4 = 128 for
    // the plain EXE, which makes the record at 1300 address 1172.
    base = p0 - GetWord(file, 0x14);
    address = static_cast<std::uint16_t>(zm ? record_at + 256 : record_at - base);
    // Must follow InfectExeHeader, which writes the size field over this byte. It becomes 1, which
    // completes the COM reading's jump word 014Dh.
    if (zm) file[2] = static_cast<std::uint8_t>((kZmChainStart - 3) >> 8);
  } else {
    NearJumpWord(file, p0 - 3);
    address = static_cast<std::uint16_t>(record_at + 256);
  }
  // The record holds 26 header bytes at 16, the ten piece addresses at 42 and the ten overwritten
  // stretches at 64, which ends it exactly at 164.
  Bytes record(164, 0);
  Put(record, 16, Slice(clean, 0, 26));
  for (int i = 0; i < 10; ++i) {
    // Addresses are offsets in memory: a COM program is loaded at 256, so its first piece at 100
    // becomes 356; in the plain EXE the first piece at 132 becomes 4.
    const std::size_t memory = IsExe(kind) ? places[i] - base : places[i] + 256;
    PutWord(record, 42 + 2 * i, static_cast<std::uint16_t>(memory));
    Put(record, 64 + 10 * i, Slice(clean, places[i], 10));
  }
  // The pieces: push, plain jumps, the address, the key and the delta.
  for (int i = 0; i < 10; ++i) {
    Bytes piece;
    if (i == 0) piece = {0x50};
    if (i == 3)
      piece = {0xBB, static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8)};
    if (i == 4)
      piece = {0xBE, static_cast<std::uint8_t>(kKey), static_cast<std::uint8_t>(kKey >> 8)};
    if (i == 6)
      piece = {0x81, 0xC6, static_cast<std::uint8_t>(kDelta),
               static_cast<std::uint8_t>(kDelta >> 8)};
    const std::size_t jump_at = places[i] + piece.size();
    if (i < 9) {
      piece.push_back(0xEB);
      // The displacement counts from the end of the two-byte jump. The first piece has one byte
      // before its jump, so it stores 40 - 3 = 37.
      piece.push_back(static_cast<std::uint8_t>(places[i + 1] - (jump_at + 2)));
    } else {
      // The last piece leaves the chain for the start of the body, counted from the end of its
      // three-byte jump: 2000 - 463 = 1537 in the COM sample.
      const std::uint16_t rel = static_cast<std::uint16_t>(clean.size() - (jump_at + 3));
      piece.push_back(0xE9);
      piece.push_back(static_cast<std::uint8_t>(rel));
      piece.push_back(static_cast<std::uint8_t>(rel >> 8));
    }
    while (piece.size() < 10) piece.push_back(0x90);
    Put(file, places[i], piece);
  }
  // Encipher: the same overlapping-word XOR as the deciphering.
  std::uint16_t key = kKey;
  // Byte 0 gets only the low half of 1357h; byte 1 gets 13h from that key and 9Dh from the next,
  // 159Dh. The last byte has no neighbour, so the high half of its key is dropped. The record must
  // be complete by now.
  for (std::size_t n = 0; n < record.size(); ++n) {
    record[n] ^= static_cast<std::uint8_t>(key);
    if (n + 1 < record.size()) record[n + 1] ^= static_cast<std::uint8_t>(key >> 8);
    key = static_cast<std::uint16_t>(key + kDelta);
  }
  Put(file, record_at, record);
  Sample s;
  s.bytes = file;
  s.position = static_cast<std::int32_t>(p0);
  s.cleaned = clean;
  s.chain = places;
  return s;
}

Sample Jombis14() {
  const Bytes clean = CleanCom();  // longer than the 1158 bytes the virus moves
  Bytes file = clean;
  // The body takes the place of the first 1158 program bytes, which move to the end of the file,
  // so the sample grows from 2000 to 3158 bytes.
  for (std::size_t k = 0; k < 1158; ++k) {
    file[k] = BodyFiller(k);
    file.push_back(clean[k]);
  }
  NearJumpWord(file, 0x0010);
  // The original length is also where the moved bytes begin, so this one word tells a removal both
  // what to copy back and where to cut.
  PutWord(file, 28, static_cast<std::uint16_t>(clean.size()));
  Sample s;
  s.bytes = file;
  s.position = 19;
  Put(s.bytes, 19, kPatterns[14]);
  s.cleaned = clean;
  return s;
}

Sample June12Com() {
  const Bytes clean = CleanCom();
  // W(4) x 16 - 252 must point into the body, behind stub and program.
  const std::uint16_t w4 = static_cast<std::uint16_t>((clean.size() + 11 + 252) / 16 + 1);
  Bytes file = {0x0E,
                0x8C,
                0xC8,
                0x05,
                static_cast<std::uint8_t>(w4),
                static_cast<std::uint8_t>(w4 >> 8),
                0x50,
                0x90,
                0x90,
                0x90,
                0x90};
  // The whole program moves up by the 11 bytes of the stub, so a removal has to shift it down
  // again as well as cut the end.
  file.insert(file.end(), clean.begin(), clean.end());
  for (std::size_t k = 0; k < 300; ++k) file.push_back(BodyFiller(file.size()));
  PutWord(file, std::size_t{w4} * 16 - 252, static_cast<std::uint16_t>(clean.size()));
  Sample s;
  s.bytes = file;
  s.position = 0;
  s.cleaned = clean;
  return s;
}

// Entry 22's step F7 1D 02 E1 (negate the word at DI, add CL to AH):
// the words V[108..1001] are stored negated.
Sample Predator(SampleKind kind) {
  Appended a = AppendBody(kind, 2448, 0);
  Sample s = Restoring(a, 22);
  PutWord(s.bytes, a.p + 6, 0x1234);
  Put(s.bytes, a.p + 14, {0xF7, 0x1D, 0x02, 0xE1});
  auto v = [&](std::size_t i) -> std::uint8_t& { return s.bytes.at(a.p + 1446 + i); };
  if (IsExe(kind)) {
    // Saved in the order IP, CS, SP, SS, each low byte first.
    const std::array<std::size_t, 8> fields = {20, 21, 22, 23, 16, 17, 14, 15};
    for (std::size_t k = 0; k < fields.size(); ++k) v(687 + k) = a.clean[fields[k]];
  } else {
    for (std::size_t k = 0; k < 3; ++k) v(685 + k) = a.clean[k];
  }
  // Runs after the saved bytes are in place, since they lie inside the negated range. The words
  // have to be negated whole because of the carry between their bytes: 0005h becomes FFFBh.
  // Negating again gives the old word, so a removal uses the same step.
  for (std::size_t t = 108; t <= 1000; t += 2) {
    const std::uint16_t word = static_cast<std::uint16_t>(v(t) | (v(t + 1) << 8));
    const std::uint16_t negated = static_cast<std::uint16_t>(0u - word);
    v(t) = static_cast<std::uint8_t>(negated);
    v(t + 1) = static_cast<std::uint8_t>(negated >> 8);
  }
  return s;
}

Sample Unskip() {
  Appended a = AppendBody(SampleKind::kExe, 1600, 16);
  Sample s = Restoring(a, 24);
  std::uint16_t prev = 0x2222;
  PutWord(s.bytes, a.p + 1510, 0x1111);
  PutWord(s.bytes, a.p + 1031, prev);
  for (std::size_t j = 1; j <= 12; ++j) {
    // Each header word is XORed with the word stored just before it, starting from the seed. The
    // clean size word 00B0h is stored as 00B0h XOR 2222h = 2292h, and that result masks the next
    // word. Twelve words cover header bytes 2 to 25.
    prev = static_cast<std::uint16_t>(GetWord(a.clean, 2 * j) ^ prev);
    PutWord(s.bytes, a.p + 1031 + 2 * j, prev);
  }
  return s;
}

Sample Byway() {
  Sample s;
  s.bytes = CleanCom();
  s.position = 30;
  // The third byte depends on the position: 75 less 30. If the position moves, it has to move
  // along.
  Put(s.bytes, 30, {0x49, 0x74, 75 - 30});
  s.removal = Removal::kDirectoryRepair;
  return s;
}

Sample WinTpvo(std::uint16_t segments) {
  const Bytes clean = CleanNe(segments);
  Bytes file = WithBody(clean, 3783);
  const std::size_t n_clean = kNeHeader;
  const std::size_t n = n_clean - 8;  // the virus moved the header down by 8
  const std::size_t sector = clean.size() / 16;
  const std::size_t p = sector * 16 + 16;
  Bytes header = Slice(clean, n_clean, 64 + 8 * std::size_t{segments});
  // These tables are located relative to the header, which now starts 8 bytes lower, so the
  // offsets grow by 8 to reach the same place: 80h + 60h equals 78h + 68h. The segment table moves
  // with the header and keeps its offset, and the non-resident names have a file offset.
  for (std::size_t field : {0x04, 0x24, 0x26, 0x28, 0x2A}) {
    PutWord(header, field, static_cast<std::uint16_t>(GetWord(header, field) + 8));
  }
  // There is no carry into the high byte, so a count of 00FFh becomes 0000h. The entry segment
  // below is computed in full and does not follow this.
  header[0x1C] = static_cast<std::uint8_t>(header[0x1C] + 1);  // the low byte only
  PutWord(header, 0x14, 16);
  PutWord(header, 0x16, static_cast<std::uint16_t>(segments + 1));
  Bytes segment(8, 0);
  PutWord(segment, 0, static_cast<std::uint16_t>(sector));
  PutWord(segment, 2, 3783);
  // The extra record fills exactly the 8 bytes gained by moving the header down, so nothing behind
  // the old segment table is overwritten.
  header.insert(header.end(), segment.begin(), segment.end());
  Put(file, n, header);
  PutWord(file, 0x3C, static_cast<std::uint16_t>(n));
  Put(file, p, kPatterns[28]);
  // The old entry is stored segment first, then offset, the reverse of its order in the header.
  Put(file, p + 3104,
      {clean[n_clean + 0x16], clean[n_clean + 0x17], clean[n_clean + 0x14], clean[n_clean + 0x15]});
  // The DOS header is saved as a whole, which brings back the pointer at 3Ch to the new header's
  // old place.
  Put(file, p + 3108, Slice(clean, 0, 64));
  Sample s;
  s.bytes = file;
  s.position = static_cast<std::int32_t>(p);
  s.cleaned = clean;
  // The move leaves the header's first 8 bytes in front of it.
  Put(s.cleaned, n, Slice(clean, n_clean, 8));
  return s;
}

}  // namespace

std::string KindName(SampleKind kind) {
  switch (kind) {
    case SampleKind::kCom:
      return "COM";
    case SampleKind::kExe:
      return "EXE";
    case SampleKind::kNe:
      return "NE";
  }
  return "?";
}

// Stores the low byte first and drops nothing silently: at() throws when either byte lies outside
// the file.
void PutWord(Bytes& bytes, std::size_t offset, std::uint16_t value) {
  bytes.at(offset) = static_cast<std::uint8_t>(value);
  bytes.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

std::uint16_t GetWord(const Bytes& bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes.at(offset) | (bytes.at(offset + 1) << 8));
}

Bytes CleanProgram(SampleKind kind) {
  switch (kind) {
    case SampleKind::kCom:
      return CleanCom();
    case SampleKind::kExe:
      return CleanExe();
    case SampleKind::kNe:
      return CleanNe();
  }
  return {};
}

// Entries with a single kind of sample, such as 4, 9 or 28, ignore the kind passed in, so take the
// pairs from SearchedCases. Entries outside 1 to 28 throw.
Sample InfectedProgram(int entry, SampleKind kind) {
  const bool exe = IsExe(kind);
  switch (entry) {
    case 1:
      return Khobar(kind);
    case 2:
      if (!exe) return HeaderWordTwoCom(2, 1232, 599);
      return HeaderCopyExe(
          2, 1472, 16,
          {605, 606, 607, 608, 609, 610, 611, 612, -8, -7, -6, -5, 617, 618, -2, -1, -4, -3});
    case 3: {
      Sample s = Restoring(AppendBody(kind, 1800, 16), 3);
      const std::size_t p = s.position;
      if (!exe) {
        Put(s.bytes, p + 1693, Slice(s.cleaned, 0, 3));
        return s;
      }
      const std::array<std::size_t, 8> to = {14, 15, 16, 17, 20, 21, 22, 23};
      const std::array<std::size_t, 8> from = {1691, 1692, 1689, 1690, 1685, 1686, 1687, 1688};
      // Header byte to[i] is stored at from[i]: IP and CS from P + 1685, SP at P + 1689 and SS at
      // P + 1691.
      for (std::size_t i = 0; i < to.size(); ++i) s.bytes[p + from[i]] = s.cleaned[to[i]];
      return s;
    }
    case 4:
      return Bosh();
    case 5: {
      Sample s = Restoring(AppendBody(kind, 3000, 16), 5);
      Put(s.bytes, s.position + 3, Slice(s.cleaned, 0, 3));
      return s;
    }
    case 6:
      return Bfd();
    case 7:
      if (!exe) return HeaderWordTwoCom(7, 1495, 1420);
      return HeaderCopyExe(7, 1735, 40,
                           {736, 737, 738, 739, 740, 741, 742, 743, -12, -11, -10, -9, 748, 749,
                            -32, -31, -34, -33});
    case 8:
      return DirII(kind);
    case 9:
      return Gravity();
    case 10: {
      Sample s = Restoring(AppendBody(kind, 4000, 16), 10);
      if (exe) {
        // An EXE file has header bytes 2 to 23 saved, each complemented; a COM file only its three
        // jump bytes, two places earlier.
        Put(s.bytes, s.position + 104, Inverted(Slice(s.cleaned, 2, 22)));
      } else {
        Put(s.bytes, s.position + 102, Inverted(Slice(s.cleaned, 0, 3)));
      }
      return s;
    }
    case 11:
      return OneHalf(kind);
    case 12: {
      constexpr std::uint8_t kKey = 0x5A;
      Sample s = Restoring(AppendBody(kind, 1561, 16), 12);
      const std::size_t p = s.position;
      s.bytes[p + 8] = kKey;
      if (exe) {
        Put(s.bytes, p + 293, Slice(s.cleaned, 14, 4, kKey));
        Put(s.bytes, p + 286, Slice(s.cleaned, 20, 4, kKey));
      } else {
        // The jump opcode E9h is stored as E9h XOR 5Ah = B3h. In an EXE file the same place holds
        // the entry point.
        Put(s.bytes, p + 286, Slice(s.cleaned, 0, 3, kKey));
      }
      return s;
    }
    case 13: {
      Sample s = Restoring(AppendBody(kind, 835, 16, 13), 13);
      const std::size_t p = s.position;
      if (exe) {
        Put(s.bytes, p + 165, Slice(s.cleaned, 14, 4));
        Put(s.bytes, p + 169, Slice(s.cleaned, 20, 4));
      } else {
        // These bytes lie in front of the signature, between the jump target at P - 10 and P, with
        // a gap before the third.
        s.bytes[p - 6] = s.cleaned[0];
        s.bytes[p - 5] = s.cleaned[1];
        s.bytes[p - 2] = s.cleaned[2];
      }
      return s;
    }
    case 14:
      return Jombis14();
    case 15:
    case 18: {
      Sample s = Restoring(AppendBody(kind, 500, 16), entry);
      // No original bytes are kept in these samples, so there is no restored program to compare
      // with and cleaned is left empty.
      s.removal = Removal::kDeletes;
      s.cleaned.clear();
      return s;
    }
    case 16: {
      Sample s = Restoring(AppendBody(kind, 1310, 16), 16);
      const std::size_t p = s.position;
      if (!exe) {
        Put(s.bytes, p + 7, Slice(s.cleaned, 0, 3));
        return s;
      }
      Put(s.bytes, p + 96, Slice(s.cleaned, 6, 14));
      // Index 9 of the saved bytes is header byte 15. It is stored one too high, here 1 for a
      // clean 0, so a plain copy would restore a wrong stack segment.
      s.bytes[p + 96 + 9] = static_cast<std::uint8_t>(s.cleaned[15] + 1);  // SS high byte
      Put(s.bytes, p + 58, Slice(s.cleaned, 20, 4));
      return s;
    }
    case 17: {
      Sample s = Restoring(AppendBody(kind, 4744, 16), 17);
      Put(s.bytes, s.position + 150, Slice(s.cleaned, 0, 24));
      return s;
    }
    case 19: {
      // The signature lies 800 bytes into the body because the saved data reaches back to P - 786.
      Sample s = Restoring(AppendBody(kind, 1000, 800), 19);
      const std::size_t p = s.position;
      Put(s.bytes, p - 768, Slice(s.cleaned, 16, 2));
      Put(s.bytes, p - 766, Slice(s.cleaned, 14, 2));
      Put(s.bytes, p - 764, Slice(s.cleaned, 20, 4));
      PutWord(s.bytes, p - 786, static_cast<std::uint16_t>(s.cleaned.size()));
      return s;
    }
    case 20:
      return June12Com();
    case 21: {
      Sample s = Restoring(AppendBody(kind, 438, 0), 21);
      // The ten saved bytes end exactly at the body's length of 438, so a shorter body would make
      // Put throw.
      Put(s.bytes, s.position + 428, Slice(s.cleaned, 14, 10));
      return s;
    }
    case 22:
      return Predator(kind);
    case 23: {
      constexpr std::uint8_t kK0 = 0x3C;
      constexpr std::uint8_t kK1 = 0xA5;
      Sample s = Restoring(AppendBody(kind, 1027, 16, 6), 23);
      const std::size_t p = s.position;
      s.bytes[3] = 0x90;  // the virus's jump takes four bytes here
      s.bytes[p + 6] = kK0;
      s.bytes[p + 7] = kK1;
      // The key follows the parity of the offset from P: kK0 at 24 and 30, kK1 at 25 and 29. The
      // fourth byte is saved because the jump takes four.
      s.bytes[p + 24] = s.cleaned[0] ^ kK0;
      s.bytes[p + 25] = s.cleaned[1] ^ kK1;
      s.bytes[p + 29] = s.cleaned[2] ^ kK1;
      s.bytes[p + 30] = s.cleaned[3] ^ kK0;
      return s;
    }
    case 24:
      return Unskip();
    case 25: {
      constexpr std::uint8_t kKey = 0x77;
      Sample s = Restoring(AppendBody(kind, 1800, 16), 25);
      const std::size_t p = s.position;
      s.bytes[p + 1782] = kKey;
      if (!exe) {
        Put(s.bytes, p + 1762, Slice(s.cleaned, 0, 3, kKey));
        return s;
      }
      // a, b, c, d at P+1770 become header bytes 16, 17, 14, 15.
      Put(s.bytes, p + 1770, Slice(s.cleaned, 16, 2, kKey));
      Put(s.bytes, p + 1772, Slice(s.cleaned, 14, 2, kKey));
      Put(s.bytes, p + 625, Slice(s.cleaned, 20, 4, kKey));
      return s;
    }
    case 26:
      return Byway();
    case 27: {
      Sample s = Restoring(AppendBody(kind, 3783, 16), 27);
      Put(s.bytes, s.position + 3719, Slice(s.cleaned, 0, 31));
      return s;
    }
    case 28:
      return WinTpvo(kNeSegments);
  }
  throw std::invalid_argument("no sample for entry " + std::to_string(entry));
}

std::vector<SampleCase> SearchedCases() {
  std::vector<SampleCase> cases;
  for (int entry = 1; entry <= 28; ++entry) {
    // The table lets entry 26 be searched in both kinds, but Byway builds only a COM program, so
    // the kind is forced here.
    const int kind = entry == 26 ? 1 : kKinds[entry];
    if (kind != 2) cases.push_back({entry, SampleKind::kCom});
    if (kind != 1) cases.push_back({entry, entry == 28 ? SampleKind::kNe : SampleKind::kExe});
  }
  return cases;
}

Sample InfectedNeProgram(std::uint16_t segments) { return WinTpvo(segments); }

Sample InfectedZmOneHalf() { return OneHalf(SampleKind::kExe, /*zm=*/true); }

Sample StoringItsOwnBytes(int entry, SampleKind kind) {
  Sample s = InfectedProgram(entry, kind);
  // The saved copies are replaced by the infected file's own header and length, so a removal puts
  // back what is already there and the signature stays in place. The snapshot keeps the source
  // fixed while the sample is being changed.
  const Bytes self = s.bytes;
  const std::size_t p = s.position;
  const std::size_t size = self.size();
  switch (entry) {
    case 1:
      PutPairXor(s.bytes, p + 1268, self, IsExe(kind) ? 2 : 0, 25);
      PutPairXor(s.bytes, p + 1437, Le32(static_cast<std::uint32_t>(size)), 0, 3);
      break;
    case 19:
      Put(s.bytes, p - 768, Slice(self, 16, 2));
      Put(s.bytes, p - 766, Slice(self, 14, 2));
      Put(s.bytes, p - 764, Slice(self, 20, 4));
      PutWord(s.bytes, p - 786, static_cast<std::uint16_t>(size));
      break;
    case 24: {
      std::uint16_t prev = GetWord(self, p + 1031);
      for (std::size_t j = 1; j <= 12; ++j) {
        prev = static_cast<std::uint16_t>(GetWord(self, 2 * j) ^ prev);
        PutWord(s.bytes, p + 1031 + 2 * j, prev);
      }
      break;
    }
    default:
      throw std::invalid_argument("no copy of its own bytes for entry " + std::to_string(entry));
  }
  s.cleaned = s.bytes;
  return s;
}

Bytes KhobarStates(const std::vector<std::size_t>& next) {
  constexpr std::size_t kFirstAt = 100;
  // The last byte a find's stored copies depend on is P + 1442, so 1500 keeps neighbouring finds
  // apart.
  constexpr std::size_t kApart = 1500;  // one find with its stored copies
  const std::size_t size = kFirstAt + kApart * next.size();
  auto head = [](std::size_t state) {
    Bytes bytes(26);
    for (std::size_t x = 0; x < bytes.size(); ++x) bytes[x] = ProgramFiller(x);
    // The position must fit in 16 bits, which allows states up to 43: 100 + 1500 x 43 = 64600.
    PutWord(bytes, 0x14, static_cast<std::uint16_t>(kFirstAt + kApart * state));
    PutWord(bytes, 0x16, 0);
    return bytes;
  };
  Bytes file(size);
  for (std::size_t x = 0; x < size; ++x) file[x] = ProgramFiller(x);
  Put(file, 0, head(0));
  for (std::size_t state = 0; state < next.size(); ++state) {
    const std::size_t p = kFirstAt + kApart * state;
    Put(file, p, kPatterns[1]);
    // Removing the find of one state puts in the head that points to the find of next[state]. With
    // next = {1, 0} the entry goes from 100 to 1600 and back again. The stored length is the full
    // size, so nothing is cut on the way, and each value in next should be below next.size().
    PutPairXor(file, p + 1268, head(next[state]), 0, 25);
    PutPairXor(file, p + 1437, Le32(static_cast<std::uint32_t>(size)), 0, 3);
  }
  return file;
}

// Gives empty bytes for entries without a fixed pattern, and throws for a number outside the
// table.
Bytes SignaturePattern(int entry) { return kPatterns.at(entry); }

std::vector<NamedProgram> ProgramsPointingFar() {
  Bytes exe(40000, 'x');
  const std::uint8_t header[] = {'M', 'Z', 0, 0, 0, 0, 0, 0, 32, 0};
  std::copy(std::begin(header), std::end(header), exe.begin());
  exe[0x14] = exe[0x15] = exe[0x18] = exe[0x19] = 0;
  // The header is 32 x 16 = 512 bytes long, so the entry point lies at 512 + 1250 x 16 = 20512.
  PutWord(exe, 0x16, 1250);
  Bytes com(100000, 'c');
  com[0] = 0xE9;
  // The jump word 752Dh is 29997, so the target is offset 30000.
  com[1] = 0x2D;
  com[2] = 0x75;
  Bytes ne(30000, 'n');
  const std::uint8_t old_header[] = {'M', 'Z', 0, 0, 0, 0, 0, 0, 4, 0};
  std::copy(std::begin(old_header), std::end(old_header), ne.begin());
  PutWord(ne, 0x14, 0);
  PutWord(ne, 0x16, 0);
  PutWord(ne, 0x18, 0x40);
  PutWord(ne, 0x3C, 0x200);
  PutWord(ne, 0x3E, 0);
  PutWord(ne, 0x200, 'N' | 'E' << 8);
  PutWord(ne, 0x200 + 0x14, 0x10);  // IP
  PutWord(ne, 0x200 + 0x16, 1);     // CS: segment 1
  PutWord(ne, 0x200 + 0x22, 0x40);  // segment table
  // Sectors of 512 bytes put segment 1 at 40 x 512 = 20480, and the entry point 16 bytes further
  // at 20496.
  PutWord(ne, 0x200 + 0x32, 9);     // alignment shift
  PutWord(ne, 0x200 + 0x40, 40);    // segment 1: sector 40
  return {{"PROG.EXE", exe}, {"LONG.COM", com}, {"WIN.EXE", ne}};
}

}  // namespace zub::test
