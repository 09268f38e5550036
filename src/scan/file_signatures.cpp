/*
 * Builds the table of file virus entries at compile time and answers look-ups into it by entry
 * number. One builder makes entries that have a detector of their own; the other starts from its
 * result and adds a byte pattern. The scan asks for an entry's detector first and consults kind,
 * length and pattern bytes only for pattern entries. The table is constant, so the look-ups share
 * no changing state.
 */
#include "scan/file_signatures.h"

#include <cstddef>

namespace zub {
namespace {

// constexpr, not consteval: clang 14 cannot call it from the consteval Pattern
// below; the table is constinit, so every entry is still made at compile time.
constexpr FileSignature Special(const char* name, SignatureDetector detector,
                                ComPosition com = ComPosition::kNearJumpTarget) {
  // The empty braces zero the whole name and all cells. A name of at most nine characters
  // therefore keeps its terminating NUL, and the length stays 0 until Pattern sets it.
  FileSignature entry{{}, signature_kind::kComAndExe, 0, {}, detector, com, ExePosition::kExeEntry};
  for (std::size_t c = 0; name[c] != '\0'; ++c) entry.name[c] = name[c];
  return entry;
}

template <std::size_t N>
consteval FileSignature Pattern(const char* name, std::uint8_t kind,
                                const std::uint8_t (&bytes)[N],
                                ComPosition com = ComPosition::kNearJumpTarget,
                                ExePosition exe = ExePosition::kExeEntry) {
  static_assert(N <= kMaxFilePattern);
  FileSignature entry = Special(name, SignatureDetector::kPattern, com);
  entry.exe = exe;
  entry.kind = kind;
  entry.length = static_cast<std::uint8_t>(N);
  // Only even cells are written; the odd ones keep their zero from Special, so E8 05 is stored as
  // E8 00 05 00.
  for (std::size_t k = 0; k < N; ++k) entry.cells[2 * k] = bytes[k];
  return entry;
}

using namespace signature_kind;
using enum ComPosition;
using enum ExePosition;

}  // namespace

// The order is fixed: DetectEntry11 and DetectEntry17 look up their position rules under the
// numbers 11 and 17, so onehalf and natas must stay there. Too many initialisers do not compile,
// but a missing one leaves a zeroed entry at the end: a pattern of length 0, which matches
// wherever its position lies within the file.
constinit const FileSignature kFileSignatureTable[kFileSignatureEntries] = {
    Pattern("khobar  ", kComAndExe, {0xE8, 0x05, 0x00, 0x74, 0x29}, kHeaderEntry),
    Pattern("keypress", kComAndExe, {0xE8, 0x6C, 0x00, 0xE8, 0x2D}, kParagraphsPlus51),
    Pattern("eddie    ", kComAndExe, {0xE8, 0x00, 0x00, 0x5E, 0x81, 0xEE, 0x6B, 0x00}),
    Pattern("bosh    ", kExeOnly, {0x8C, 0xD8, 0x2E, 0xA3, 0x5F}),
    Pattern("gumnam  ", kComOnly, {0xE8, 0x6D, 0x00}),
    Pattern("bfd     ", kComOnly, {0xA1, 0x02, 0x00, 0xBA, 0x80}, kShortJumpTarget),
    Pattern("tesqual ", kComAndExe, {0xE8, 0x6D, 0x00, 0xE8, 0x28}, kParagraphsPlus59),
    Pattern("dir II  ", kComAndExe, {0xBC, 0x00, 0x06, 0x00, 0x06}, kStart),
    Pattern("gravity ", kComOnly, {0xFA, 0x8B, 0xEC, 0xE8, 0x00}),
    Pattern("diehard2", kComAndExe, {0xE8, 0x00, 0x00, 0x5B, 0x8D}),
    Special("onehalf ", SignatureDetector::kOneHalfChain),
    Pattern("dramolek", kComAndExe, {0x06, 0x1E, 0x50, 0x53, 0x51}),
    Pattern("feist   ", kComAndExe, {0xE8, 0x00, 0x00, 0x5E, 0x81, 0xEE, 0x0D, 0x01},
            kNearJumpPlus13),
    Pattern("jombis  ", kComOnly, {0x0E, 0x1F, 0xFF, 0x36, 0x1C}),
    Pattern("jombis  ", kComOnly, {0xB9, 0x04, 0x00, 0xBB, 0x86}),
    Pattern("barrotes", kComAndExe, {0xE8, 0x11, 0x04}),
    Special("natas   ", SignatureDetector::kNatasCopy),
    Pattern("blake   ", kExeOnly, {0x8C, 0xCA, 0x2E, 0x89, 0x16, 0x0D}),
    Pattern("june12", kExeOnly, {0xFC, 0xEB, 0x00, 0x2E, 0x80}),
    Pattern("june12", kComOnly, {0x0E, 0x8C, 0xC8, 0x05}, kStart),
    Pattern("whisper", kExeOnly, {0xE8, 0x00, 0x00, 0x5E, 0x83}),
    Pattern("predator", kComAndExe, {0x0E, 0x1F, 0xBF}),
    Pattern("junkie", kComOnly, {0xB9, 0xF4, 0x01, 0x26, 0x81}, kNearJumpPlus6),
    Pattern("unskip", kExeOnly, {0x06, 0x2E, 0x8F, 0x06, 0xE4}),
    Pattern("inferno", kComAndExe, {0xE8, 0xB9, 0x00, 0xEB, 0x0B}),
    Special("byway", SignatureDetector::kBywayMark, kStart),
    Pattern("tpvo", kComAndExe, {0x0E, 0x1F, 0xE8, 0x00, 0x00}),
    Pattern("win.tpvo", kExeOnly, {0x60, 0x1E, 0x06, 0xE8, 0x00}, kNearJumpTarget, kNeEntry),
};

namespace {

// Entry 1 is element 0 and entry 28 is element 27. The number is not checked, so callers must keep
// to the valid range.
const FileSignature& EntryAt(std::int16_t i) { return kFileSignatureTable[i - 1]; }

}  // namespace

std::int16_t FileSignatureCount() { return kFileSignatureEntries; }

PString FileSignatureName(std::int16_t i) { return PString(EntryAt(i).name); }

std::uint8_t FileSignatureKind(std::int16_t i) { return EntryAt(i).kind; }

std::uint8_t FileSignatureLength(std::int16_t i) { return EntryAt(i).length; }

SignatureDetector FileSignatureDetector(std::int16_t i) { return EntryAt(i).detector; }

ComPosition FileSignatureComPosition(std::int16_t i) { return EntryAt(i).com; }

ExePosition FileSignatureExePosition(std::int16_t i) { return EntryAt(i).exe; }

std::uint8_t FileSignatureByte(std::int16_t i, std::uint8_t k) {
  // Skips the zero cells: k = 1 reads cell 0, k = 3 reads cell 4.
  return EntryAt(i).cells[2 * (k - 1)];
}

}  // namespace zub
