// Synthetic sample programs for the file scan and the disinfection: a
// clean COM, EXE and new-format (NE) program, and for every entry of the
// file signature table and every kind of file it is searched in, that
// program as the entry's virus would leave it. Only the signature (or the
// marks a special detector looks for), the header fields that lead to it
// and the stored copies that the removal reads are placed; the rest is
// filler. Nothing here is virus code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zub::test {

using Bytes = std::vector<std::uint8_t>;
// Bytes as text, to compare with a string.
inline std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

enum class SampleKind { kCom, kExe, kNe };

std::string KindName(SampleKind kind);

// What the removal of the entry does to the sample.
enum class Removal {
  kRestores,         // leaves exactly `cleaned`
  kDeletes,          // entries 15 and 18
  kDirectoryRepair,  // entry 26: the file's directory entry is mended
};

struct Sample {
  Bytes bytes;
  // Where the signature lies (the find position P of the removal). For
  // entry 11 the entry point (start of the jump chain), for entry 17 the
  // virus start, for entry 26 the offset of the "It" mark.
  std::int32_t position = 0;
  Removal removal = Removal::kRestores;
  Bytes cleaned;                    // for kRestores
  std::vector<std::int32_t> chain;  // entry 11: file offsets of its ten pieces
};

// The clean programs (COM 2000 bytes, EXE 1200 bytes, NE 1024 bytes).
Bytes CleanProgram(SampleKind kind);

// The clean program of `kind` infected by entry 1..28.
Sample InfectedProgram(int entry, SampleKind kind);

// Entry 28 on a new-format program of `segments` segments (the clean NE
// program has 2); the virus adds one to the low byte of the count only.
Sample InfectedNeProgram(std::uint16_t segments);

// Entry 11 on an EXE program that begins with 'ZM', as its detector reads
// such a file: the jump chain from W(1) + 3 (which is also the entry point)
// and the record at its address less 256.
Sample InfectedZmOneHalf();

// Entry 1 (COM or EXE), 19 or 24 (EXE) whose stored copy holds the
// infected file's own bytes and whose stored length is its size: the
// removal writes every byte as it is and cuts nothing (`cleaned` is
// `bytes`).
Sample StoringItsOwnBytes(int entry, SampleKind kind);

// A COM program whose states differ only in their first 26 bytes: state i
// carries entry 1, found by its words at 14h and 16h, whose stored copy
// holds the first bytes of state next[i] and whose stored length is the
// size, so every removal turns the file into its next state. The file is
// in state 0.
Bytes KhobarStates(const std::vector<std::size_t>& next);

struct SampleCase {
  int entry;
  SampleKind kind;
};
// Every entry with every kind of file it is searched in (NE for entry 28).
std::vector<SampleCase> SearchedCases();

// Programs whose first bytes point far into them, where the scan then
// reads: PROG.EXE (40,000 bytes) entered at 20,512 (header of 32
// paragraphs, CS 1250, IP 0); LONG.COM (100,000 bytes) that jumps to
// 30,000 (E9 2D 75), its words at 14h/16h (6363h, 6363h) naming 6363h +
// (63630h & FFFFh) = 39,315 and its word at 2 (6375h) naming (63750h &
// FFFFh) + 51 = 14,211; WIN.EXE (30,000 bytes), a new-format program whose
// header at 200h names segment 1 as the code, whose table entry (at 200h +
// 40h) gives sector 40 in 512-byte units, so that it is entered at
// 40 * 512 + 10h = 20,496.
struct NamedProgram {
  std::string name;
  Bytes bytes;
};
std::vector<NamedProgram> ProgramsPointingFar();

// The pattern of a normal entry (empty for 11, 17 and 26).
Bytes SignaturePattern(int entry);

// Byte helpers for tests that change a sample.
void PutWord(Bytes& bytes, std::size_t offset, std::uint16_t value);
std::uint16_t GetWord(const Bytes& bytes, std::size_t offset);

}  // namespace zub::test
