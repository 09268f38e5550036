// make_tree OUT_DIR: writes the synthetic scan tree of the benchmark into
// OUT_DIR (which must not exist yet) and prints the infected samples, one
// "relative/path<TAB>entry<TAB>name" line each, on standard output.
//
// Everything is drawn from one seeded generator, so the same program always
// writes the same tree. Program filler never holds a byte below 2Fh nor
// 49h, 4Dh, 5Ah, E9h or EBh: every file signature has a byte below 2Fh, the
// natas test wants "MZ", byway wants 49h and onehalf wants jumps, so no
// clean file can match by chance. Text files are lower-case words and line
// ends, which match nothing either. The infected samples carry only the
// signature bytes (and the header fields that point at them) in filler.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr int kFolders = 1250;
constexpr int kFiles = 20000;
constexpr int kMaxDepth = 6;
constexpr std::uint64_t kSeed = 0x5A55420020240601ULL;

// splitmix64: small, and the same on every standard library.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [lo, hi].
  std::uint32_t Range(std::uint32_t lo, std::uint32_t hi) {
    return lo + static_cast<std::uint32_t>(Next() % (static_cast<std::uint64_t>(hi) - lo + 1));
  }
  bool Chance(unsigned percent) { return Range(1, 100) <= percent; }
  // Between lo and hi, small sizes more likely (log-uniform, skewed low).
  std::uint32_t Size(std::uint32_t lo, std::uint32_t hi) {
    double u = static_cast<double>(Next() >> 11) / 9007199254740992.0;
    double low = std::log(static_cast<double>(lo));
    double high = std::log(static_cast<double>(hi));
    return static_cast<std::uint32_t>(std::exp(low + (high - low) * std::pow(u, 1.5)));
  }

 private:
  std::uint64_t state_;
};

bool IsFillerByte(std::uint8_t b) {
  return b >= 0x2F && b != 0x49 && b != 0x4D && b != 0x5A && b != 0xE9 && b != 0xEB;
}

std::uint8_t FillerByte(Random& r) {
  for (;;) {
    auto b = static_cast<std::uint8_t>(r.Next());
    if (IsFillerByte(b)) return b;
  }
}

Bytes Filler(Random& r, std::uint32_t size) {
  Bytes out(size);
  for (auto& b : out) b = FillerByte(r);
  return out;
}

void PutWord(Bytes& f, std::uint32_t at, std::uint32_t value) {
  f[at] = static_cast<std::uint8_t>(value);
  f[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void PutDword(Bytes& f, std::uint32_t at, std::uint32_t value) {
  PutWord(f, at, value & 0xFFFF);
  PutWord(f, at + 2, value >> 16);
}

void PutBytes(Bytes& f, std::uint32_t at, const Bytes& bytes) {
  for (std::size_t k = 0; k < bytes.size(); ++k) f[at + k] = bytes[k];
}

// ---- clean files ----------------------------------------------------------

Bytes TextFile(Random& r, std::uint32_t size) {
  static const char* const kWords[] = {
      "the",    "disk",   "file",  "copy",   "system", "memory", "print", "report", "total",
      "sales",  "march",  "north", "letter", "dear",   "order",  "page",  "table",  "list",
      "backup", "config", "path",  "drive",  "note",   "meeting", "year", "budget", "draft"};
  Bytes out;
  out.reserve(size);
  int line = 0;
  while (out.size() < size) {
    const char* word = kWords[r.Range(0, sizeof kWords / sizeof kWords[0] - 1)];
    for (const char* c = word; *c != '\0'; ++c) out.push_back(static_cast<std::uint8_t>(*c));
    line += 1;
    if (line == 12) {
      out.push_back('\r');
      out.push_back('\n');
      line = 0;
    } else {
      out.push_back(' ');
    }
  }
  out.resize(size);
  return out;
}

// A COM program: mostly a near jump to its entry, some a short jump, a few
// straight code; bytes 3 to 5 are a fixed instruction start that filler
// never repeats.
Bytes ComFile(Random& r, std::uint32_t size) {
  Bytes f = Filler(r, size);
  unsigned start = r.Range(1, 10);
  if (start <= 7) {
    f[0] = 0xE9;
    PutWord(f, 1, r.Range(0x100, size > 0x200 ? size - 0x100 : 0x100) - 3);
  } else if (start <= 9) {
    f[0] = 0xEB;
  }
  PutBytes(f, 3, {0xB8, 0x00, 0x4C});
  return f;
}

struct ExeLayout {
  std::uint16_t header_paragraphs;
  std::uint16_t cs;
  std::uint16_t ip;
  std::uint16_t relocation_offset;  // W(18h)
  std::uint32_t new_header;         // 3Ch
  bool zm = false;
};

// The DOS header as a linker writes it; the entry point lies in the image.
void PutExeHeader(Bytes& f, const ExeLayout& e, std::uint16_t relocations) {
  std::uint32_t size = static_cast<std::uint32_t>(f.size());
  for (std::uint32_t k = 0; k < 0x40; ++k) f[k] = 0;
  f[0] = e.zm ? 'Z' : 'M';
  f[1] = e.zm ? 'M' : 'Z';
  PutWord(f, 0x02, size % 512);
  PutWord(f, 0x04, (size + 511) / 512);
  PutWord(f, 0x06, relocations);
  PutWord(f, 0x08, e.header_paragraphs);
  PutWord(f, 0x0A, 0x0010);
  PutWord(f, 0x0C, 0xFFFF);
  PutWord(f, 0x0E, static_cast<std::uint16_t>((size >> 4) + 0x10));
  PutWord(f, 0x10, 0x0400);
  PutWord(f, 0x14, e.ip);
  PutWord(f, 0x16, e.cs);
  PutWord(f, 0x18, e.relocation_offset);
  PutDword(f, 0x3C, e.new_header);
  for (std::uint16_t k = 0; k < relocations; ++k) {
    std::uint32_t at = e.relocation_offset + 4u * k;
    PutWord(f, at, static_cast<std::uint16_t>(k * 37 + 3));
    PutWord(f, at + 2, static_cast<std::uint16_t>(k / 8));
  }
}

std::uint32_t ExeEntry(const ExeLayout& e) {
  std::uint32_t header = e.header_paragraphs * 16u;
  if ((e.cs >> 8) == 0xFF) return header;
  return header + e.cs * 16u + e.ip;
}

// A DOS EXE program; a few are "ZM" or carry a relocation offset of 40h
// without a new-format header, so that the NE rule falls back.
Bytes ExeFile(Random& r, std::uint32_t size, ExeLayout* layout_out = nullptr) {
  Bytes f = Filler(r, size);
  ExeLayout e{};
  e.header_paragraphs = size > 0x1000 ? 0x20 : 0x04;
  std::uint32_t image = size - e.header_paragraphs * 16u;
  std::uint32_t entry = r.Range(0, image - 256);
  e.cs = static_cast<std::uint16_t>(entry >> 4);
  e.ip = static_cast<std::uint16_t>(entry & 15);
  if (r.Chance(4)) e.cs = static_cast<std::uint16_t>(0xFF00 + r.Range(0, 0xF0));
  e.relocation_offset = r.Chance(5) ? 0x40 : 0x1E;
  e.new_header = 0;
  e.zm = r.Chance(3);
  std::uint16_t relocations =
      e.header_paragraphs == 0x20 ? static_cast<std::uint16_t>(r.Range(0, 100)) : 0;
  PutExeHeader(f, e, relocations);
  if (layout_out != nullptr) *layout_out = e;
  return f;
}

struct NeLayout {
  std::uint32_t header = 0x200;  // offset of the new header
  std::uint16_t shift;           // alignment shift count
  std::uint16_t entry_segment;   // counted from 1
  std::uint16_t entry_ip;
  std::uint32_t entry;           // file offset of the entry point
};

// A new-format program: DOS stub (entry at the start of its image), new
// header at 200h with the entry segment and IP, and a segment table whose
// segments lie aligned behind it.
Bytes NeFile(Random& r, std::uint32_t size, NeLayout* layout_out = nullptr) {
  Bytes f = Filler(r, size);
  ExeLayout stub{0x04, 0, 0, 0x40, 0x200, false};
  PutExeHeader(f, stub, 0);
  NeLayout ne{};
  ne.shift = r.Chance(50) ? 4 : 9;
  constexpr std::uint32_t kTable = 0x40;  // segment table, from the new header
  constexpr std::uint32_t kMaxSegments = 8;
  std::uint32_t n = ne.header;
  std::uint32_t unit = 1u << ne.shift;
  std::uint32_t first = (n + kTable + kMaxSegments * 8 + unit - 1) / unit;
  std::uint32_t last = (size - 256) / unit;
  auto segments = static_cast<std::uint16_t>(r.Range(1, std::min(kMaxSegments, last - first)));
  std::uint32_t span = (last - first) / segments;
  for (std::uint32_t k = 0; k < kTable + segments * 8u; ++k) f[n + k] = 0;
  f[n] = 'N';
  f[n + 1] = 'E';
  f[n + 2] = 5;
  PutWord(f, n + 0x0C, 0x0302);
  PutWord(f, n + 0x1C, segments);
  PutWord(f, n + 0x22, static_cast<std::uint16_t>(kTable));
  PutWord(f, n + 0x32, ne.shift);
  for (std::uint16_t k = 0; k < segments; ++k) {
    std::uint32_t record = n + kTable + 8u * k;
    PutWord(f, record, static_cast<std::uint16_t>(first + span * k));
    PutWord(f, record + 2, std::min<std::uint32_t>(span * unit, 0xFFFF));
    PutWord(f, record + 4, k == 0 ? 0x0D50 : 0x0C51);
  }
  ne.entry_segment = static_cast<std::uint16_t>(r.Range(1, segments));
  std::uint32_t segment_bytes = std::min<std::uint32_t>(span * unit, 0xFFFF);
  ne.entry_ip = static_cast<std::uint16_t>(r.Range(0, segment_bytes > 256 ? segment_bytes - 256 : 0));
  ne.entry = (first + span * (ne.entry_segment - 1u)) * unit + ne.entry_ip;
  PutWord(f, n + 0x14, ne.entry_ip);
  PutWord(f, n + 0x16, ne.entry_segment);
  if (layout_out != nullptr) *layout_out = ne;
  return f;
}

// ---- infected samples -----------------------------------------------------

// A COM program whose near jump at 0 goes to target.
Bytes ComWithJump(Random& r, std::uint32_t size, std::uint32_t target) {
  Bytes f = ComFile(r, size);
  f[0] = 0xE9;
  PutWord(f, 1, target - 3);
  return f;
}

struct Sample {
  int entry;
  const char* name;  // as ZUB's table names it, trailing blanks dropped
  Bytes bytes;
};

// onehalf: eight windows with a jump each (a 31h in the fifth leaves out the
// sixth), push in the first, address, key and delta operands where the
// detector takes them.
Bytes OneHalfSample(Random& r) {
  constexpr std::uint32_t kStart = 0x1000;
  constexpr std::uint32_t kStep = 0x180;
  Bytes f = ComWithJump(r, 0x4000, kStart);
  const std::vector<Bytes> windows = {
      {0x50, 0x53},                   // push
      {0x2E},                         //
      {0x51},                         //
      {0xBE, 0x34, 0x12},             // address
      {0x31, 0xC9, 0xBB, 0x78, 0x56},  // xor, key
      {0x81, 0xC3, 0x11, 0x00},       // delta (step 7)
      {0x90},                         //
      {0x56}};
  std::uint32_t at = kStart;
  for (const Bytes& code : windows) {
    PutBytes(f, at, code);
    std::uint32_t jump = at + static_cast<std::uint32_t>(code.size());
    std::uint32_t next = at + kStep;
    f[jump] = 0xE9;
    PutWord(f, jump + 1, next - (jump + 3));
    at = next;
  }
  return f;
}

Bytes PatternAt(Bytes f, std::uint32_t at, const Bytes& pattern) {
  PutBytes(f, at, pattern);
  return f;
}

std::vector<Sample> InfectedSamples(Random& r) {
  std::vector<Sample> s;
  // COM position rules.
  s.push_back({3, "eddie", PatternAt(ComWithJump(r, 9000, 0x0800), 0x0800,
                                     {0xE8, 0x00, 0x00, 0x5E, 0x81, 0xEE, 0x6B, 0x00})});
  s.push_back({13, "feist", PatternAt(ComWithJump(r, 30000, 0x2000), 0x2000 + 10,
                                      {0xE8, 0x00, 0x00, 0x5E, 0x81, 0xEE, 0x0D, 0x01})});
  s.push_back({23, "junkie", PatternAt(ComWithJump(r, 4000, 0x0400), 0x0400 + 3,
                                       {0xB9, 0xF4, 0x01, 0x26, 0x81})});
  {
    Bytes f = ComFile(r, 12000);
    PutWord(f, 0x16, 0x1100);  // x16 wraps to 1000h
    PutWord(f, 0x14, 0x0123);
    s.push_back({1, "khobar", PatternAt(f, 0x1123, {0xE8, 0x05, 0x00, 0x74, 0x29})});
  }
  {
    Bytes f = ComFile(r, 20000);
    f[0] = 0xE9;
    PutWord(f, 1, 0x2000);
    PutWord(f, 2, 0x0420);  // W(2) overlaps the jump
    s.push_back({2, "keypress", PatternAt(f, 0x4200 + 51, {0xE8, 0x6C, 0x00, 0xE8, 0x2D})});
  }
  {
    Bytes f = ComFile(r, 2500);
    f[0] = 0xEB;
    f[1] = 0x40;
    s.push_back({6, "bfd", PatternAt(f, 0x42, {0xA1, 0x02, 0x00, 0xBA, 0x80})});
  }
  s.push_back({8, "dir II", PatternAt(ComFile(r, 1500), 0, {0xBC, 0x00, 0x06, 0x00, 0x06})});
  // EXE position rules.
  {
    ExeLayout e{};
    Bytes f = ExeFile(r, 60000, &e);
    s.push_back({4, "bosh", PatternAt(f, ExeEntry(e), {0x8C, 0xD8, 0x2E, 0xA3, 0x5F})});
  }
  {
    ExeLayout e{};
    Bytes f = ExeFile(r, 24000, &e);
    e.cs = 0xFF10;
    PutWord(f, 0x16, e.cs);
    s.push_back({18, "blake", PatternAt(f, ExeEntry(e), {0x8C, 0xCA, 0x2E, 0x89, 0x16, 0x0D})});
  }
  {
    ExeLayout e{};
    Bytes f = ExeFile(r, 16000, &e);
    f[0] = 'Z';
    f[1] = 'M';
    s.push_back({19, "june12", PatternAt(f, ExeEntry(e), {0xFC, 0xEB, 0x00, 0x2E, 0x80})});
  }
  {
    NeLayout ne{};
    Bytes f = NeFile(r, 90000, &ne);
    s.push_back({28, "win.tpvo", PatternAt(f, ne.entry, {0x60, 0x1E, 0x06, 0xE8, 0x00})});
  }
  // The special detectors.
  {
    ExeLayout e{};
    Bytes f = ExeFile(r, 40000, &e);
    f[0] = 'M';
    f[1] = 'Z';
    s.push_back({17, "natas", PatternAt(f, ExeEntry(e) + 150, {'M', 'Z'})});
  }
  s.push_back({26, "byway", PatternAt(ComFile(r, 3000), 30, {0x49, 0x74, 75 - 30})});
  s.push_back({11, "onehalf", OneHalfSample(r)});
  return s;
}

// ---- the tree -------------------------------------------------------------

struct Folder {
  fs::path path;  // relative to the tree root
  int depth;
  std::set<std::string> names;  // upper case, to keep DOS names apart
};

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return s;
}

std::string ShortName(Random& r, unsigned min, unsigned max) {
  static const char kChars[] = "ABCDEFGHJKLMNOPRSTUVWXYZ0123456789_";
  std::string name;
  unsigned length = r.Range(min, max);
  for (unsigned k = 0; k < length; ++k) name += kChars[r.Range(0, sizeof kChars - 2)];
  return name;
}

std::string LongName(Random& r, const char* extension) {
  static const char* const kParts[] = {"Program", "Files",  "backup", "Old",   "games",
                                       "Work",    "tools",  "copy",   "Setup", "drivers",
                                       "letters", "Photos", "music",  "misc",  "archive"};
  std::string name = kParts[r.Range(0, 14)];
  name += r.Chance(50) ? " " : "-";
  name += kParts[r.Range(0, 14)];
  if (r.Chance(50)) name += " " + std::to_string(r.Range(1, 99));
  return name + extension;
}

// A name not yet used in the folder (compared in upper case).
std::string UniqueName(Random& r, Folder& folder, const char* short_ext, const char* long_ext,
                       bool is_folder) {
  for (;;) {
    std::string name = r.Chance(6) ? LongName(r, long_ext)
                                   : ShortName(r, is_folder ? 3 : 4, 8) + short_ext;
    if (folder.names.insert(Upper(name)).second) return name;
  }
}

std::vector<Folder> MakeFolders(Random& r) {
  std::vector<Folder> folders{{fs::path(), 0, {}}};
  while (static_cast<int>(folders.size()) <= kFolders) {
    std::size_t parent = r.Range(0, static_cast<std::uint32_t>(folders.size() - 1));
    // Deeper folders take fewer children, as on a real disk.
    if (folders[parent].depth >= kMaxDepth || !r.Chance(100 - 14 * folders[parent].depth)) continue;
    std::string name = UniqueName(r, folders[parent], "", "", true);
    folders.push_back({folders[parent].path / name, folders[parent].depth + 1, {}});
  }
  return folders;
}

struct CleanKind {
  const char* short_ext;
  const char* long_ext;
};

Bytes CleanFile(Random& r, CleanKind* kind) {
  unsigned pick = r.Range(1, 100);
  if (pick <= 30) {
    *kind = {".TXT", ".txt"};
    return TextFile(r, r.Size(40, 60000));
  }
  if (pick <= 55) {
    *kind = {".COM", ".com"};
    return ComFile(r, r.Size(1024, 62000));
  }
  if (pick <= 88) {
    *kind = {".EXE", ".exe"};
    return ExeFile(r, r.Size(1024, 200 * 1024));
  }
  *kind = r.Chance(70) ? CleanKind{".EXE", ".exe"} : CleanKind{".DLL", ".dll"};
  return NeFile(r, r.Size(4096, 200 * 1024));
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "make_tree: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_tree OUT_DIR\n");
    return 2;
  }
  const fs::path root = argv[1];
  if (fs::exists(root)) {
    std::fprintf(stderr, "make_tree: %s exists already\n", root.c_str());
    return 1;
  }
  Random r(kSeed);
  std::vector<Folder> folders = MakeFolders(r);
  for (const Folder& folder : folders) fs::create_directories(root / folder.path);

  std::vector<Sample> samples = InfectedSamples(r);
  std::uint64_t total = 0;
  for (int n = 0; n < kFiles; ++n) {
    bool infected = n % (kFiles / static_cast<int>(samples.size())) == 7 &&
                    n / (kFiles / static_cast<int>(samples.size())) <
                        static_cast<int>(samples.size());
    // Samples stay at most four folders deep, so that their DOS path fits
    // the 67 subject columns of a result line.
    Folder* folder = &folders[r.Range(0, kFolders)];
    while (infected && folder->depth > 4) folder = &folders[r.Range(0, kFolders)];
    CleanKind kind{};
    Bytes bytes;
    const Sample* sample = nullptr;
    if (infected) {
      sample = &samples[n / (kFiles / samples.size())];
      bytes = sample->bytes;
      kind = bytes[0] == 'M' || bytes[0] == 'Z' ? CleanKind{".EXE", ".exe"}
                                                : CleanKind{".COM", ".com"};
    } else {
      bytes = CleanFile(r, &kind);
    }
    fs::path relative =
        folder->path / UniqueName(r, *folder, kind.short_ext, kind.long_ext, false);
    WriteFile(root / relative, bytes);
    total += bytes.size();
    if (sample != nullptr) std::printf("%s\t%d\t%s\n", relative.c_str(), sample->entry, sample->name);
  }
  std::fprintf(stderr, "make_tree: %d files in %d folders below the root, %llu bytes\n", kFiles,
               kFolders, static_cast<unsigned long long>(total));
  return 0;
}
