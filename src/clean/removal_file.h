// The file a removal procedure works on, as the disinfection engine opened
// it for reading and writing: single bytes at 32-bit positions. Every
// operation is verified: a failure (a read at or past the end of the file
// among them) stops the program with an I/O error report, and the storage
// then keeps the file as it was before the open. The writes note whether
// they changed the file: a byte is written only where it differs from the
// one there, and a cut only where it shortens the file.
#pragma once

#include <cstdint>

#include "kit/file_kind.h"
#include "kit/state.h"
#include "platform/pstring.h"

namespace zub {

// The engine's open: reading and writing, compatibility sharing.
inline constexpr std::uint8_t kReadWriteAccess = 0x02;

struct RemovalFile {
  ProgramState& s;
  const PString& name;  // as DOS takes it, for a procedure that deletes it
  std::uint16_t handle = 0;
  FileKind kind = FileKind::kCom;
  std::int32_t p = 0;     // the find position
  std::uint32_t size = 0;  // the length when it was opened (DOS sizes are unsigned)
  bool open = false;
  bool deleted = false;
  // What a procedure that clears CleanedFlag reports of the find.
  CleanOutcome unchanged_outcome = CleanOutcome::kRefused;
  // A byte of the file differs from before, or the file is shorter or gone.
  bool changed = false;
};

// B(x) and W(x): the byte and the little-endian word at x.
std::uint8_t B(RemovalFile& f, std::int32_t x);
std::uint16_t W(RemovalFile& f, std::int32_t x);
// Writes one byte at x, unless the byte there already is that value; a
// word low byte first.
void PutB(RemovalFile& f, std::int32_t x, std::uint8_t value);
void PutW(RemovalFile& f, std::int32_t x, std::uint16_t value);
// B(to .. to+count-1) <- B(from .. from+count-1), one byte after the other
// from the lowest up.
void CopyBytes(RemovalFile& f, std::int32_t to, std::int32_t from, std::int32_t count);
// The current length of the file.
std::uint32_t FileSize(RemovalFile& f);
// Header bytes 2-3 := L mod 512, 4-5 := the 512-byte pages L bytes take,
// written in the order 2, 3, 4, 5. The length stays.
void WriteExeSizeFields(RemovalFile& f, std::uint32_t length);
// Makes the file exactly length bytes long; a length at or past its end
// leaves it as it is (a cut never makes a file longer).
void CutFile(RemovalFile& f, std::uint32_t length);
// WriteExeSizeFields(length), then CutFile(length).
void CutWithSizeFields(RemovalFile& f, std::uint32_t length);
// The common end of a removal: the new length is the file size less the
// virus body; with the size fields where the restored header lacks them.
void CutBody(RemovalFile& f, std::int32_t body);
void CutBodyWithSizeFields(RemovalFile& f, std::int32_t body);
// Closes the file (once).
void CloseRemovalFile(RemovalFile& f);
// Opens the closed file again, as the engine opened it.
void ReopenRemovalFile(RemovalFile& f);
// Closes and deletes the file.
void DeleteRemovalFile(RemovalFile& f);

bool IsComFile(const RemovalFile& f);

// What a procedure's check, made before the first write, decides.
enum class RemovalVerdict : std::uint8_t {
  kGo,               // the procedure may run
  kTooShort,         // an offset it would use, or the new length, lies outside the file
  kRefused,          // the stored copy shows the virus cannot be removed
  kNothingToChange,  // the virus lives outside the file; it stays as it is
};

// kGo when everything fits, else kTooShort.
RemovalVerdict GoWhen(bool fits);
// Whether bytes from .. from+count-1 all lie inside the file as it was
// opened, and whether a new length lies between 0 and that size.
bool Holds(const RemovalFile& f, std::int64_t from, std::int64_t count);
bool LengthFits(const RemovalFile& f, std::int64_t length);
// Holds for the bytes from P + offset.
bool HoldsFromP(const RemovalFile& f, std::int64_t offset, std::int64_t count);
// The needs of most procedures: the first head bytes, count stored bytes
// from P + from, and a new length of the size less body.
bool FitsAppendedBody(const RemovalFile& f, std::int32_t head, std::int32_t from,
                      std::int32_t count, std::int32_t body);
// The first head bytes and the new length only.
bool FitsHeadAndBody(const RemovalFile& f, std::int32_t head, std::int32_t body);

}  // namespace zub
