#include "scan/signature_locate.h"

#include "kit/file_access.h"
#include "scan/file_signatures.h"

namespace zub {
namespace {

constexpr std::int16_t kOneHalf = 11;
constexpr std::int16_t kNatas = 17;
constexpr std::uint16_t kOneHalfRecordBytes = sizeof(ProgramState::one_half_record);

// W(x), false when one of its two bytes is absent.
bool ReadFileWordAt(ProgramState& s, std::uint16_t handle, std::int32_t position,
                    std::uint16_t& word) {
  std::uint8_t low = 0;
  std::uint8_t high = 0;
  if (!ReadFileByteAt(s, handle, position, low) || !ReadFileByteAt(s, handle, position + 1, high)) {
    return false;
  }
  word = static_cast<std::uint16_t>(low | (high << 8));
  return true;
}

// Header values for the position rules. A field past the end of the file
// reads as 0; the scan then compares the resulting position with the size.
std::uint16_t HeaderWord(ProgramState& s, std::uint16_t handle, std::int32_t position) {
  std::uint16_t word = 0;
  ReadFileWordAt(s, handle, position, word);
  return word;
}

std::uint8_t HeaderByte(ProgramState& s, std::uint16_t handle, std::int32_t position) {
  std::uint8_t byte = 0;
  ReadFileByteAt(s, handle, position, byte);
  return byte;
}

// Both bytes present and equal.
bool FileBytesMatch(ProgramState& s, std::uint16_t handle, std::int32_t a, std::int32_t b) {
  std::uint8_t x = 0;
  std::uint8_t y = 0;
  return ReadFileByteAt(s, handle, a, x) && ReadFileByteAt(s, handle, b, y) && x == y;
}

bool FileByteIs(ProgramState& s, std::uint16_t handle, std::int32_t position, std::uint8_t value) {
  std::uint8_t byte = 0;
  return ReadFileByteAt(s, handle, position, byte) && byte == value;
}

std::int32_t ToPosition(std::uint32_t offset) { return static_cast<std::int32_t>(offset); }

// The `NE entry` rule: the entry point of a new-format executable. False
// when the file has no such header, or when one of the fields it needs
// lies past the end of the file; the plain EXE entry then applies.
bool LocateNeEntry(ProgramState& s, std::uint16_t handle, std::int32_t& position) {
  if (HeaderWord(s, handle, 0x18) < 0x40) return false;
  std::uint16_t n_low = 0;
  std::uint16_t n_high = 0;
  if (!ReadFileWordAt(s, handle, 0x3C, n_low) || !ReadFileWordAt(s, handle, 0x3E, n_high)) {
    return false;
  }
  const std::uint32_t n = n_low | (static_cast<std::uint32_t>(n_high) << 16);
  if (!FileByteIs(s, handle, ToPosition(n), 0x4E)) return false;
  std::uint16_t segment = 0;
  std::uint16_t ip = 0;
  std::uint16_t shift = 0;
  std::uint16_t table = 0;
  if (!ReadFileWordAt(s, handle, ToPosition(n + 0x16), segment) ||
      !ReadFileWordAt(s, handle, ToPosition(n + 0x14), ip) ||
      !ReadFileWordAt(s, handle, ToPosition(n + 0x32), shift) ||
      !ReadFileWordAt(s, handle, ToPosition(n + 0x22), table)) {
    return false;
  }
  const std::uint16_t unit = shift >= 16 ? 0 : static_cast<std::uint16_t>(1u << shift);
  const std::uint16_t record = static_cast<std::uint16_t>((segment - 1u) * 8u);
  std::uint16_t sector = 0;
  if (!ReadFileWordAt(s, handle, ToPosition(n + table + record), sector)) return false;
  position = ToPosition(static_cast<std::uint32_t>(unit) * sector + ip);
  return true;
}

// What the entry-11 detector notes while it follows the jump chain.
struct OneHalfTrail {
  bool push_seen = false;
  bool xor_seen = false;
  bool address_captured = false;
  bool key_captured = false;
  bool delta_captured = false;
  std::uint16_t address = 0;
  std::uint16_t key = 0;
  std::uint16_t delta = 0;
};

bool IsMovImmediate(std::uint8_t op) { return op >= 0xB8 && op <= 0xBF; }

// Takes W(position) into value once; the number of bytes skipped.
std::int32_t Capture(ProgramState& s, std::uint16_t handle, std::int32_t position,
                     std::uint16_t& value, bool& captured, std::int32_t skip) {
  if (!ReadFileWordAt(s, handle, position, value)) return 0;
  captured = true;
  return skip;
}

// Examines the 20-byte window from start in chain step `step`; true with
// the jump target when it holds a jump.
bool FollowWindow(ProgramState& s, std::uint16_t handle, int step, std::int32_t start,
                  OneHalfTrail& t, std::int32_t& target) {
  const std::int32_t last = start + 19;
  for (std::int32_t q = start; q <= last; ++q) {
    std::uint8_t op = 0;
    if (!ReadFileByteAt(s, handle, q, op)) continue;
    std::int32_t skip = 0;
    if (step == 1 && op == 0x50) {
      t.push_seen = true;
    } else if (step == 4 && IsMovImmediate(op) && !t.address_captured) {
      skip = Capture(s, handle, q + 1, t.address, t.address_captured, 2);
    } else if (step == 5 && op == 0x31) {
      t.xor_seen = true;
    } else if (step == 5 && IsMovImmediate(op) && !t.key_captured) {
      skip = Capture(s, handle, q + 1, t.key, t.key_captured, 2);
    } else if (step == 7 && op == 0x81 && !t.delta_captured) {
      skip = Capture(s, handle, q + 2, t.delta, t.delta_captured, 3);
    } else if (op == 0xE9) {
      std::uint16_t offset = 0;
      if (ReadFileWordAt(s, handle, q + 1, offset)) {
        target = q + 3 + static_cast<std::int16_t>(offset);
        return true;
      }
    } else if (op == 0xEB) {
      std::uint8_t offset = 0;
      if (ReadFileByteAt(s, handle, q + 1, offset)) {
        target = q + 2 + static_cast<std::int8_t>(offset);
        return true;
      }
    }
    q += skip;
    if (skip != 0 && q >= last) break;
  }
  return false;
}

// Reads the 164-byte record in one read and deciphers it in place: each
// step XORs the overlapping word at n with the running key.
void ReadOneHalfRecord(ProgramState& s, std::uint16_t handle, std::int32_t position,
                       const OneHalfTrail& t) {
  std::uint8_t* record = s.one_half_record;
  // A short read leaves the rest of the record at 0.
  for (std::uint16_t n = 0; n < kOneHalfRecordBytes; ++n) record[n] = 0;
  FileSeek(s, handle, position);
  if (!s.file_error) s.p.dos.Read(handle, record, kOneHalfRecordBytes);
  std::uint16_t key = t.key;
  for (std::uint16_t n = 0; n < kOneHalfRecordBytes; ++n) {
    record[n] = static_cast<std::uint8_t>(record[n] ^ (key & 0xFF));
    if (n + 1 < kOneHalfRecordBytes) {
      record[n + 1] = static_cast<std::uint8_t>(record[n + 1] ^ (key >> 8));
    }
    key = static_cast<std::uint16_t>(key + t.delta);
  }
}

}  // namespace

std::int32_t LocateCom(ProgramState& s, std::uint16_t handle, std::int16_t entry) {
  switch (FileSignatureComPosition(entry)) {
    case ComPosition::kNearJumpTarget:
      return std::int32_t{HeaderWord(s, handle, 1)} + 3;
    case ComPosition::kNearJumpPlus6:
      return std::int32_t{HeaderWord(s, handle, 1)} + 6;
    case ComPosition::kNearJumpPlus13:
      return std::int32_t{HeaderWord(s, handle, 1)} + 13;
    case ComPosition::kShortJumpTarget:
      return std::int32_t{HeaderByte(s, handle, 1)} + 2;
    case ComPosition::kHeaderEntry:
      return std::int32_t{static_cast<std::uint16_t>(HeaderWord(s, handle, 0x16) * 16u)} +
             HeaderWord(s, handle, 0x14);
    case ComPosition::kParagraphsPlus51:
      return std::int32_t{static_cast<std::uint16_t>(HeaderWord(s, handle, 2) * 16u)} + 51;
    case ComPosition::kParagraphsPlus59:
      return std::int32_t{static_cast<std::uint16_t>(HeaderWord(s, handle, 2) * 16u)} + 59;
    case ComPosition::kStart:
      break;
  }
  return 0;
}

std::int32_t LocateExe(ProgramState& s, std::uint16_t handle, std::int16_t entry) {
  const std::uint32_t header = std::uint32_t{HeaderWord(s, handle, 8)} * 16;
  const std::uint16_t cs = HeaderWord(s, handle, 0x16);
  const std::uint16_t ip = HeaderWord(s, handle, 0x14);
  s.exe_entry_ip = ip;
  std::int32_t position =
      (cs >> 8) == 0xFF ? ToPosition(header) : ToPosition(header + std::uint32_t{cs} * 16 + ip);
  if (FileSignatureExePosition(entry) == ExePosition::kNeEntry) LocateNeEntry(s, handle, position);
  return position;
}

bool DetectEntry11(ProgramState& s, std::uint16_t handle) {
  const bool exe = FileByteIs(s, handle, 0, 0x4D) && FileByteIs(s, handle, 1, 0x5A);
  const std::int32_t start = exe ? LocateExe(s, handle, kOneHalf) : LocateCom(s, handle, kOneHalf);
  OneHalfTrail trail;
  std::int32_t p = start;
  for (int step = 1; step <= 9; ++step) {
    if (step == 6 && trail.xor_seen) continue;
    std::int32_t target = 0;
    if (!FollowWindow(s, handle, step, p, trail, target)) return false;
    p = target < 0 ? target + 65536 : target;
  }
  if (!trail.push_seen) return false;
  // Nine jumps and a push turn up in ordinary code and in random bytes (a
  // short jump may lead back into its own window); without the record's
  // address and the key and delta that decipher it there is nothing the
  // removal could put back, so such a chain is no find.
  if (!trail.address_captured || !trail.key_captured || !trail.delta_captured) return false;
  const std::int32_t record_position =
      exe ? std::int32_t{trail.address} + start - s.exe_entry_ip
          : std::int32_t{static_cast<std::uint16_t>(trail.address - 256u)};
  ReadOneHalfRecord(s, handle, record_position, trail);
  return true;
}

bool DetectEntry17(ProgramState& s, std::uint16_t handle, FileKind file_kind) {
  std::int32_t p = 0;
  bool found = false;
  if (file_kind == FileKind::kCom) {
    if (!FileByteIs(s, handle, 0, 0xE9)) return false;
    p = LocateCom(s, handle, kNatas);
    found = FileBytesMatch(s, handle, p + 153, 3) && FileBytesMatch(s, handle, p + 154, 4) &&
            FileBytesMatch(s, handle, p + 155, 5);
  } else {
    p = LocateExe(s, handle, kNatas);
    found = FileBytesMatch(s, handle, p + 150, 0) && FileBytesMatch(s, handle, p + 151, 1);
  }
  s.natas_copy_position = p + 150;
  return found;
}

bool DetectEntry26(ProgramState& s, std::uint16_t handle, const PString& name) {
  if (name.StartsWith("CHKLIST")) return false;
  bool found = false;
  for (std::int32_t p = 20; p <= 50; ++p) {
    if (FileByteIs(s, handle, p, 0x49) && FileByteIs(s, handle, p + 1, 0x74) &&
        FileByteIs(s, handle, p + 2, static_cast<std::uint8_t>(75 - p))) {
      found = true;
    }
  }
  return found;
}

}  // namespace zub
