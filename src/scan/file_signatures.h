// The built-in list of the file viruses the scanner recognises. Entries are
// numbered 1 to 28; the number is the identity of a find everywhere.
#pragma once

#include <cstdint>

#include "platform/pstring.h"

namespace zub {

// Which kind of file an entry is searched in.
namespace signature_kind {
inline constexpr std::uint8_t kComAndExe = 0;
inline constexpr std::uint8_t kComOnly = 1;
inline constexpr std::uint8_t kExeOnly = 2;
}  // namespace signature_kind

// Where an entry's pattern lies in a COM file; B(x) and W(x) are the byte
// and the little-endian word at x, products x 16 are taken mod 65536.
enum class ComPosition : std::uint8_t {
  kNearJumpTarget,    // W(1) + 3
  kNearJumpPlus6,     // W(1) + 6
  kNearJumpPlus13,    // W(1) + 13
  kShortJumpTarget,   // B(1) + 2
  kHeaderEntry,       // W(16h) x 16 + W(14h)
  kParagraphsPlus51,  // W(2) x 16 + 51
  kParagraphsPlus59,  // W(2) x 16 + 59
  kStart,             // 0
};

// Where in an EXE file: at its entry point, or at the entry point of its
// new-format header where it has one.
enum class ExePosition : std::uint8_t { kExeEntry, kNeEntry };

// How an entry is found: by its pattern where the position rules place
// it, or by a detector of its own.
enum class SignatureDetector : std::uint8_t {
  kPattern,
  kOneHalfChain,  // a chain of jumps from the entry point, and its record
  kNatasCopy,     // the program's first bytes kept behind the virus start
  kBywayMark,     // a mark near the start, in COM files only
};

inline constexpr std::int16_t kFileSignatureEntries = 28;
inline constexpr std::uint8_t kMaxFilePattern = 8;

// The pattern bytes lie in two-byte cells, each followed by a zero byte, so
// that no pattern stands as consecutive bytes in the program's own memory
// (which the memory scan searches) or on its disk image.
struct FileSignature {
  char name[10];  // NUL-terminated, trailing blanks kept
  std::uint8_t kind;
  std::uint8_t length;
  std::uint8_t cells[2 * kMaxFilePattern];
  SignatureDetector detector;
  ComPosition com;
  ExePosition exe;
};

extern const FileSignature kFileSignatureTable[kFileSignatureEntries];

std::int16_t FileSignatureCount();
// Look-ups by entry number i, 1 <= i <= FileSignatureCount().
PString FileSignatureName(std::int16_t i);
std::uint8_t FileSignatureKind(std::int16_t i);
// 0 for the entries found by a detector of their own.
std::uint8_t FileSignatureLength(std::int16_t i);
SignatureDetector FileSignatureDetector(std::int16_t i);
ComPosition FileSignatureComPosition(std::int16_t i);
ExePosition FileSignatureExePosition(std::int16_t i);
// Pattern byte k, 1 <= k <= FileSignatureLength(i).
std::uint8_t FileSignatureByte(std::int16_t i, std::uint8_t k);

}  // namespace zub
