// make_yara_rules: writes YARA rules for ZUB's 28 file signatures to
// standard output, the patterns taken from ZUB's own table and each placed
// where ZUB's position rules look. One rule per entry, named
// "zub_<entry>_<name>", with the name as ZUB shows it (trailing blanks
// dropped) in the meta field "virus".
#include <cstdint>
#include <cstdio>
#include <string>

#include "scan/file_signatures.h"

namespace {

using std::string;

string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

string TrimmedName(std::int16_t entry) {
  zub::PString name = zub::FileSignatureName(entry);
  string text(name.Data(), name.Length());
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

string RuleName(std::int16_t entry) {
  string id = TrimmedName(entry);
  for (char& c : id) {
    bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!word) c = '_';
  }
  char number[8];
  std::snprintf(number, sizeof number, "%02d", entry);
  return "zub_" + string(number) + "_" + id;
}

string Pattern(std::int16_t entry) {
  string bytes;
  for (std::uint8_t k = 1; k <= zub::FileSignatureLength(entry); ++k) {
    char cell[4];
    std::snprintf(cell, sizeof cell, "%02X", zub::FileSignatureByte(entry, k));
    bytes += (k > 1 ? " " : "") + string(cell);
  }
  return "{ " + bytes + " }";
}

// ---- file kinds and positions ---------------------------------------------

const string kExeFile = "(uint16(0) == 0x5A4D or uint16(0) == 0x4D5A)";
const string kComFile = "not " + kExeFile;

string Word16x16(const string& offset) { return "((uint16(" + offset + ") * 16) & 0xFFFF)"; }

// Where the pattern of a normal entry lies in a COM file.
string ComPosition(std::int16_t entry) {
  switch (entry) {
    case 23: return "(uint16(1) + 6)";
    case 13: return "(uint16(1) + 13)";
    case 6: return "(uint8(1) + 2)";
    case 1: return "(" + Word16x16("0x16") + " + uint16(0x14))";
    case 2: return "(" + Word16x16("2") + " + 51)";
    case 7: return "(" + Word16x16("2") + " + 59)";
    case 8:
    case 20:
    case 26: return "0";
    default: return "(uint16(1) + 3)";
  }
}

// The EXE entry rule: the start of the load image when the high byte of
// the initial CS is FFh, else image + CS * 16 + IP. (B(17h) + 1) >> 8 is 1
// exactly when B(17h) is FFh.
const string kExeEntry =
    "(uint16(8) * 16 + (1 - ((uint8(0x17) + 1) >> 8)) * (uint16(0x16) * 16 + uint16(0x14)))";

// The NE entry rule for the new header at n: (1 << alignment shift, kept to
// 16 bits) * sector offset of the entry segment + entry IP.
string NePosition(const string& n) {
  string segment_record = "(" + n + " + uint16(" + n + " + 0x22) + (((uint16(" + n +
                          " + 0x16) - 1) * 8) & 0xFFFF))";
  return "(((1 << uint16(" + n + " + 0x32)) & 0xFFFF) * uint16(" + segment_record +
         ") + uint16(" + n + " + 0x14))";
}

string ExeMatch(std::int16_t entry) {
  if (entry != 28) return "$p at " + kExeEntry;
  string has_ne = "uint16(0x18) >= 0x40 and (defined uint8(n)) and uint8(n) == 0x4E";
  return "for any n in (uint32(0x3C)) : ((" + has_ne + " and $p at " + NePosition("n") +
         ") or (not (" + has_ne + ") and $p at " + kExeEntry + "))";
}

string NormalCondition(std::int16_t entry) {
  string com = kComFile + " and $p at " + ComPosition(entry);
  string exe = kExeFile + " and " + ExeMatch(entry);
  switch (zub::FileSignatureKind(entry)) {
    case zub::signature_kind::kComOnly: return com;
    case zub::signature_kind::kExeOnly: return exe;
    default: return "(" + com + ") or (" + exe + ")";
  }
}

// ---- the special entries ----------------------------------------------------

// natas: the three bytes after a COM file's jump, or the EXE's first two
// bytes, repeated behind the entry.
string NatasCondition() {
  return "(" + kComFile +
         " and uint8(0) == 0xE9 and for any p in (uint16(1) + 3) : "
         "(uint8(p + 153) == uint8(3) and uint8(p + 154) == uint8(4) and "
         "uint8(p + 155) == uint8(5))) or (" +
         kExeFile + " and for any p in " + kExeEntry +
         " : (uint8(p + 150) == uint8(0) and uint8(p + 151) == uint8(1)))";
}

// byway: "It" and 75 - p at some p from 20 to 50, COM files only.
string BywayCondition() {
  return kComFile +
         " and for any p in (20..50) : (uint8(p) == 0x49 and uint8(p + 1) == 0x74 and "
         "uint8(p + 2) == 75 - p)";
}

// onehalf follows a chain of eight or nine jump windows, but YARA allows
// only four nested loops, and each window's start needs one to be bound.
// The rule checks windows 1 to 3 exactly as the detector does (first jump
// of each 20-byte window, a 50h before the first jump) and that window 4
// holds a jump byte: a necessary condition, so it can report files that
// ZUB does not.
//
// The start of the next window is worked out as one number: the sum over
// the window's 20 bytes of first-jump flag * jump target, or a position
// beyond any file when the window holds no (first) jump. Flags are whole
// numbers here: IsJump is 1 for E9h/EBh, 0 otherwise. Sums read every byte
// of a window, so a window that reaches past the end of the file fails
// here while the detector may still find its jump.
const string kBeyondAnyFile = "1099511627776";

string IsByte(const string& at, unsigned value) {
  return "(1 - (((uint8(" + at + ") ^ " + Hex(value) + ") + 0xFF) >> 8))";
}
string IsJump(const string& at) { return "(1 - ((((uint8(" + at + ") | 2) ^ 0xEB) + 0xFF) >> 8))"; }
// 1 when any of the flags summed is 1 (at most 20 of them).
string AnyOf(const string& sum) { return "((" + sum + " + 31) >> 5)"; }

string JumpTarget(const string& at) {
  string is_short = "((uint8(" + at + ") >> 1) & 1)";
  string near = "(uint16(" + at + " + 1) - ((uint16(" + at + " + 1) >> 15) << 16))";
  string short_jump = "(uint8(" + at + " + 1) - ((uint8(" + at + " + 1) >> 7) << 8))";
  string target = "(" + at + " + 3 - " + is_short + " + (1 - " + is_short + ") * " + near + " + " +
                  is_short + " * " + short_jump + ")";
  return "(" + target + " + ((" + target + " >> 63) & 1) * 65536)";
}

string NextWindowStart(const string& p, bool needs_push) {
  string targets;
  string flags;
  for (int i = 0; i < 20; ++i) {
    string at = "(" + p + " + " + std::to_string(i) + ")";
    string jumps_before;
    string pushes_before;
    for (int j = 0; j < i; ++j) {
      string before = "(" + p + " + " + std::to_string(j) + ")";
      jumps_before += (j > 0 ? " + " : "") + IsJump(before);
      pushes_before += (j > 0 ? " + " : "") + IsByte(before, 0x50);
    }
    if (needs_push && i == 0) continue;  // no push can come before it
    string first_jump = IsJump(at);
    if (i > 0) first_jump += " * (1 - " + AnyOf(jumps_before) + ")";
    if (needs_push) first_jump += " * " + AnyOf(pushes_before);
    string sep = targets.empty() ? "" : "\n      + ";
    targets += sep + first_jump + " * " + JumpTarget(at);
    flags += (flags.empty() ? "" : " + ") + first_jump;
  }
  return "(" + targets + "\n      + (1 - (" + flags + ")) * " + kBeyondAnyFile + ")";
}

string WindowHoldsJump(const string& p) {
  string any;
  for (int i = 0; i < 20; ++i) {
    any += (i > 0 ? " or " : "") + IsJump("(" + p + " + " + std::to_string(i) + ")") + " == 1";
  }
  return "(" + any + ")";
}

// Windows first..4 from the window at p; each window is first tested
// cheaply for a jump byte, which most files fail at once.
string OneHalfWindows(int window) {
  string p = "p" + std::to_string(window);
  string holds_jump = WindowHoldsJump(p);
  if (window == 4) return holds_jump;
  string next = "p" + std::to_string(window + 1);
  return holds_jump + " and\n    for any " + next + " in (" + NextWindowStart(p, window == 1) +
         ") : (\n    " + OneHalfWindows(window + 1) + ")";
}

string OneHalfCondition() {
  // The detector's own kind test: EXE only for "MZ".
  string is_mz = "(1 - (((uint16(0) ^ 0x5A4D) + 0xFFFF) >> 16))";
  string start = "(uint16(1) + 3) + " + is_mz + " * (" + kExeEntry + " - (uint16(1) + 3))";
  return "for any p1 in (" + start + ") : (\n    " + OneHalfWindows(1) + ")";
}

// ---- output -------------------------------------------------------------

void PrintRule(std::int16_t entry) {
  std::printf("rule %s {\n  meta:\n    virus = \"%s\"\n", RuleName(entry).c_str(),
              TrimmedName(entry).c_str());
  string condition;
  if (entry == 11) {
    condition = OneHalfCondition();
  } else if (entry == 17) {
    condition = NatasCondition();
  } else if (entry == 26) {
    condition = BywayCondition();
  } else {
    std::printf("  strings:\n    $p = %s\n", Pattern(entry).c_str());
    condition = NormalCondition(entry);
  }
  std::printf("  condition:\n    filesize >= 400 and (%s)\n}\n\n", condition.c_str());
}

}  // namespace

int main() {
  std::printf(
      "// ZUB's file signatures as YARA rules, written by make_yara_rules.\n"
      "// Not expressible in YARA: onehalf (entry 11) checks only the first\n"
      "// windows of the jump chain (YARA allows four nested loops), and byway\n"
      "// (entry 26) cannot leave out files whose name starts with CHKLIST.\n\n");
  for (std::int16_t entry = 1; entry <= zub::FileSignatureCount(); ++entry) PrintRule(entry);
  return 0;
}
