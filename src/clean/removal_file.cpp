/*
 * Gives the removal procedures byte and word access to an open file through DOS handle calls, and
 * cuts, closes, reopens or deletes it. Each byte access seeks to its own absolute position first,
 * so none depends on where the previous call left the file. The range tests at the end do no I/O:
 * they compare against the size noted at opening, while the cuts ask DOS for the current length.
 */
#include "clean/removal_file.h"

namespace zub {
namespace {

constexpr std::uint8_t kFromStart = 0;
constexpr std::uint8_t kFromEnd = 2;
constexpr std::uint32_t kPage = 512;

void MoveTo(RemovalFile& f, std::int32_t x) {
  std::uint32_t reached = 0;
  if (f.s.p.dos.Seek(f.handle, kFromStart, x, reached).carry) {
    f.s.p.dos.StopOnIoError("file seek error while cleaning");
  }
}

// Reads the byte at x; false when it lies at or past the end of the file.
bool ReadAt(RemovalFile& f, std::int32_t x, std::uint8_t& byte) {
  MoveTo(f, x);
  const DosReply reply = f.s.p.dos.Read(f.handle, &byte, 1);
  if (reply.carry) f.s.p.dos.StopOnIoError("file read error while cleaning");
  // DOS reports a read at the end as a success with a count of 0, so the carry flag alone would
  // not show it.
  return reply.ax == 1;
}

}  // namespace

std::uint8_t B(RemovalFile& f, std::int32_t x) {
  std::uint8_t byte = 0;
  if (!ReadAt(f, x, byte)) f.s.p.dos.StopOnIoError("file read error while cleaning");
  return byte;
}

std::uint16_t W(RemovalFile& f, std::int32_t x) {
  const std::uint8_t low = B(f, x);
  return static_cast<std::uint16_t>(low | (B(f, x + 1) << 8));
}

void PutB(RemovalFile& f, std::int32_t x, std::uint8_t value) {
  std::uint8_t there = 0;
  // A position at the end has no byte to compare, so the value is written there and the file
  // grows.
  if (ReadAt(f, x, there) && there == value) return;
  // The comparison read moved the position to x + 1; without a second seek the value would land
  // one byte too far.
  MoveTo(f, x);
  DosReply reply = f.s.p.dos.Write(f.handle, &value, 1);
  if (reply.carry || reply.ax != 1) f.s.p.dos.StopOnIoError("file write error while cleaning");
  f.changed = true;
}

void PutW(RemovalFile& f, std::int32_t x, std::uint16_t value) {
  PutB(f, x, static_cast<std::uint8_t>(value));
  PutB(f, x + 1, static_cast<std::uint8_t>(value >> 8));
}

// Overlap matters: with to = 1, from = 0 and count = 3, the bytes a b c d become a a a a.
void CopyBytes(RemovalFile& f, std::int32_t to, std::int32_t from, std::int32_t count) {
  for (std::int32_t k = 0; k < count; ++k) PutB(f, to + k, B(f, from + k));
}

std::uint32_t FileSize(RemovalFile& f) {
  std::uint32_t end = 0;
  if (f.s.p.dos.Seek(f.handle, kFromEnd, 0, end).carry) {
    f.s.p.dos.StopOnIoError("file seek error while cleaning");
  }
  return end;
}

// 1300 bytes give 276 and 3 pages; 1024 bytes give 0 and 2, a full last page being stored as 0.
void WriteExeSizeFields(RemovalFile& f, std::uint32_t length) {
  const std::uint32_t last_page = length % kPage;
  const std::uint32_t pages = length / kPage + (last_page != 0 ? 1 : 0);
  PutW(f, 2, static_cast<std::uint16_t>(last_page));
  PutW(f, 4, static_cast<std::uint16_t>(pages));
}

void CutFile(RemovalFile& f, std::uint32_t length) {
  // Past the end, the zero-byte write below would extend the file instead.
  if (length >= FileSize(f)) return;
  MoveTo(f, static_cast<std::int32_t>(length));
  const std::uint8_t nothing = 0;  // a count of 0 truncates at the position
  if (f.s.p.dos.Write(f.handle, &nothing, 0).carry) {
    f.s.p.dos.StopOnIoError("file write error while cleaning");
  }
  f.changed = true;
}

void CutWithSizeFields(RemovalFile& f, std::uint32_t length) {
  WriteExeSizeFields(f, length);
  CutFile(f, length);
}

// The body must not exceed the file size, or the unsigned difference wraps around; FitsHeadAndBody
// tests this beforehand.
void CutBody(RemovalFile& f, std::int32_t body) {
  CutFile(f, FileSize(f) - static_cast<std::uint32_t>(body));
}

void CutBodyWithSizeFields(RemovalFile& f, std::int32_t body) {
  CutWithSizeFields(f, FileSize(f) - static_cast<std::uint32_t>(body));
}

void CloseRemovalFile(RemovalFile& f) {
  if (!f.open) return;
  f.open = false;
  // A drive may write the file only now (an image drive does): a full disk
  // shows here.
  if (f.s.p.dos.Close(f.handle).carry) f.s.p.dos.StopOnIoError("file close error while cleaning");
}

// DOS may hand out a different handle number, so the stored one is replaced; size keeps its
// earlier value.
void ReopenRemovalFile(RemovalFile& f) {
  const DosReply opened = f.s.p.dos.Open(f.name, kReadWriteAccess);
  if (opened.carry) f.s.p.dos.StopOnIoError("file open error while cleaning");
  f.handle = opened.ax;
  f.open = true;
}

void DeleteRemovalFile(RemovalFile& f) {
  CloseRemovalFile(f);
  if (f.s.p.dos.Delete(f.name).carry) f.s.p.dos.StopOnIoError("file delete error while cleaning");
  f.deleted = true;
  f.changed = true;
}

bool IsComFile(const RemovalFile& f) { return f.kind == FileKind::kCom; }

RemovalVerdict GoWhen(bool fits) { return fits ? RemovalVerdict::kGo : RemovalVerdict::kTooShort; }

// The 64-bit sum cannot wrap for 32-bit positions. In a 100-byte file, 98 with count 2 fits and
// count 3 does not.
bool Holds(const RemovalFile& f, std::int64_t from, std::int64_t count) {
  return from >= 0 && count >= 0 && from + count <= f.size;
}

bool LengthFits(const RemovalFile& f, std::int64_t length) {
  return length >= 0 && length <= f.size;
}

bool HoldsFromP(const RemovalFile& f, std::int64_t offset, std::int64_t count) {
  return Holds(f, std::int64_t{f.p} + offset, count);
}

// Size 1000 less body 1800 gives -800 in signed arithmetic, which LengthFits rejects.
bool FitsHeadAndBody(const RemovalFile& f, std::int32_t head, std::int32_t body) {
  return Holds(f, 0, head) && LengthFits(f, std::int64_t{f.size} - body);
}

bool FitsAppendedBody(const RemovalFile& f, std::int32_t head, std::int32_t from,
                      std::int32_t count, std::int32_t body) {
  return FitsHeadAndBody(f, head, body) && HoldsFromP(f, from, count);
}

}  // namespace zub
