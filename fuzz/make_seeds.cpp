// Writes the starting inputs of every fuzz target under the folder given:
// <folder>/<target>/<seed>, made by the sample and image builders.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "support/boot_sample_builder.h"
#include "support/crafted_floppy.h"
#include "support/image_builder.h"
#include "support/memory_builder.h"
#include "support/sample_builder.h"

namespace {

namespace fs = std::filesystem;
using zub::test::AsText;
using zub::test::Bytes;

// Each call makes the target's folder if it is not there yet, so the callers below need no set-up
// of their own; create_directories accepts a folder that exists.
void Seed(const fs::path& folder, const std::string& target, const std::string& name,
          const std::string& bytes) {
  fs::create_directories(folder / target);
  zub::test::WriteHostFile((folder / target / name).string(), {bytes.begin(), bytes.end()});
}

// Builds three disk images in a working folder and copies the finished files to the fat_image
// target: a floppy and a hard disk with ordinary trees, and a floppy whose directory entries are
// damaged on purpose.
void ImageSeeds(const fs::path& folder) {
  const fs::path made = folder / "made";
  fs::create_directories(made);
  const std::string virus = AsText(zub::test::InfectedProgram(5, zub::test::SampleKind::kCom).bytes);
  zub::test::TestImage floppy = zub::test::MakeFloppy((made / "a.img").string(), 160, "SEED");
  floppy.AddDirectory("SUB");
  floppy.AddFile("SUB/VIRUS.COM", virus);
  floppy.AddFile("Long Name.txt", "long");
  zub::test::TestImage disk = zub::test::MakeHardDisk((made / "c.img").string(), 3);
  disk.AddDirectory("DOS");
  disk.AddFile("DOS/VIRUS.COM", virus);
  zub::test::CraftedFloppy crafted((made / "crafted.img").string());
  // The crafted names are in the blank-padded form of a FAT directory, without a dot, so a
  // backslash can stand inside one.
  crafted.AddEntry(0, "A\\B     COM", 0x20, 6, 1100);
  crafted.AddEntry(3, "UP         ", 0x10, 2, 0);
  // The size is 16 bytes short of 4 GiB, far beyond what a floppy's cluster chain can supply.
  crafted.AddEntry(0, "HUGE    COM", 0x20, 6, 0xFFFFFFF0);
  crafted.AddEntry(2, "..\\SUB    ", 0x18, 2, 0);  // a label with the directory bit
  crafted.AddEntry(0, "LINK    COM", 0x20, 20, 5000);  // cross-linked into ONE.COM
  // LINK.COM starts at cluster 20, and this link continues its chain at cluster 7.
  crafted.SetFat(20, 7);
  crafted.Store();
  for (const char* image : {"a.img", "c.img", "crafted.img"}) {
    fs::create_directories(folder / "fat_image");
    // Without overwrite_existing, copy_file throws when the seed is already there, and a second
    // run over the same folder would end here.
    fs::copy_file(made / image, folder / "fat_image" / image,
                  fs::copy_options::overwrite_existing);
  }
  fs::remove_all(made);
}

void FileSeeds(const fs::path& folder) {
  for (const zub::test::SampleCase& c : zub::test::SearchedCases()) {
    // KindName needs no qualifier: it is found through the namespace of its argument's type.
    Seed(folder, "scan_file", "e" + std::to_string(c.entry) + KindName(c.kind),
         AsText(zub::test::InfectedProgram(c.entry, c.kind).bytes));
  }
  for (auto kind : {zub::test::SampleKind::kCom, zub::test::SampleKind::kExe,
                    zub::test::SampleKind::kNe}) {
    Seed(folder, "scan_file", "clean" + KindName(kind), AsText(zub::test::CleanProgram(kind)));
  }
}

// Entry, kind (0 COM, 1 EXE), position (little-endian), then the file.
std::string CleanInput(int entry, zub::test::SampleKind kind, const zub::test::Sample& sample) {
  const auto position = static_cast<std::uint32_t>(sample.position);
  // The target computes 1 + byte % 28, so entry 5 is stored as 4 and comes back as 5. A kind byte
  // of 0 or 1 leaves the second bit clear, which selects a direct CleanFile call.
  std::string input = {static_cast<char>(entry - 1),
                       static_cast<char>(kind == zub::test::SampleKind::kCom ? 0 : 1)};
  // The lowest byte goes first: position 1234h becomes 34 12 00 00. The target reduces the value
  // modulo the file length plus one, so a position within the file arrives unchanged.
  for (int shift = 0; shift < 32; shift += 8) input += static_cast<char>(position >> shift);
  return input + AsText(sample.bytes);
}

void CleanSeeds(const fs::path& folder) {
  for (const zub::test::SampleCase& c : zub::test::SearchedCases()) {
    Seed(folder, "clean_file", "e" + std::to_string(c.entry) + KindName(c.kind),
         CleanInput(c.entry, c.kind, zub::test::InfectedProgram(c.entry, c.kind)));
  }
  // Whole CLEAN scans (the kind byte's second bit): removals that change
  // nothing, that go round, and a ZM program of entry 11.
  const std::string whole_scan = {0, 2, 0, 0, 0, 0};
  // Only the 2 in the head matters: it selects the whole scan, which uses neither the entry nor
  // the position.
  Seed(folder, "clean_file", "scan-own-bytes",
       whole_scan + AsText(zub::test::StoringItsOwnBytes(1, zub::test::SampleKind::kCom).bytes));
  Seed(folder, "clean_file", "scan-ring", whole_scan + AsText(zub::test::KhobarStates({1, 2, 0})));
  Seed(folder, "clean_file", "scan-zm", whole_scan + AsText(zub::test::InfectedZmOneHalf().bytes));
  // An EXE sample can follow the same head, as ScanFile is not handed the kind byte.
  Seed(folder, "clean_file", "scan-e3exe",
       whole_scan + AsText(zub::test::InfectedProgram(3, zub::test::SampleKind::kExe).bytes));
}

// The floppy's boot sector then the master boot record, each holding the
// entry's pattern where its rule looks.
void BootSeeds(const fs::path& folder) {
  const fs::path made = folder / "made";
  zub::test::BootDisks disks;
  disks.MakeIn(made.string());
  const Bytes floppy = zub::test::ImageSector(disks.floppy, 0);
  const Bytes record = zub::test::ImageSector(disks.hard_disk, 0);
  // The order and the sector size matter: the target takes the first 512 bytes for A: and the next
  // 512 for C:.
  Seed(folder, "boot_area", "clean", AsText(floppy) + AsText(record));
  for (int entry = 1; entry <= zub::test::kBootEntries; ++entry) {
    // Fresh copies for each entry keep the patterns of earlier entries out of this seed.
    Bytes boot = floppy;
    Bytes mbr = record;
    zub::test::PlaceBootPattern(boot, entry, false);
    zub::test::PlaceBootPattern(mbr, entry, true);
    Seed(folder, "boot_area", "e" + std::to_string(entry), AsText(boot) + AsText(mbr));
  }
  fs::remove_all(made);
}

// The list of lists (offset, segment) then the memory from address 0.
void MemorySeeds(const fs::path& folder) {
  using namespace std::string_literals;
  // Little-endian, this is 0026h:0116h. The s suffix keeps the last zero byte; without it the
  // string would have three bytes, and the target returns at once on fewer than four.
  const std::string lists = "\x16\x01\x26\x00"s;
  // The target lays the input over clean memory, so a seed can stop here and stay small, but
  // whatever is planted must lie below this address.
  constexpr std::size_t kLow = 0x20000;  // up to segment 2000h
  // With the head alone nothing is laid over the target's clean memory.
  Seed(folder, "memory_scan", "clean", lists);
  Bytes memory = zub::test::CleanMemory();
  zub::test::PlantSignature(memory, 1, 0x1000);
  Seed(folder, "memory_scan", "signature", lists + AsText({memory.begin(), memory.begin() + kLow}));
  memory = zub::test::CleanMemory();
  // Offset 0114h is the word just before the list of lists at 0116h, where the walk starts.
  zub::test::PutWordAt(memory, 0x0026, 0x0114, 0x0800);  // the first block
  // The next block lies at segment + size + 1: 0800h + 00FFh + 1 = 0900h.
  zub::test::PutControlBlock(memory, 0x0800, 'M', 0x0900, 0x00FF);
  // 0900h + F6FFh + 1 = 10000h, which is 0000h in 16 bits.
  zub::test::PutControlBlock(memory, 0x0900, 'M', 0x0900, 0xF6FF);  // wraps to 0000h
  zub::test::PutAt(memory, 0x0900, 0x03F0, zub::test::kJun12Mark);
  Seed(folder, "memory_scan", "blocks", lists + AsText({memory.begin(), memory.begin() + kLow}));
}

void TextSeeds(const fs::path& folder) {
  using namespace std::string_literals;
  // The s suffix keeps the embedded NUL bytes, at which the target splits its arguments.
  Seed(folder, "options", "drives", "--drive\0C:~/dos\0--drive\0A:disk.img:ro\0--start\0C:\\GAMES"s);
  Seed(folder, "options", "outputs",
       "--keys\0k\0--screen\0s\0--sound\0w\0--report\0r\0--turbo\0--free-memory\0132054"s);
  Seed(folder, "options", "help", "--help\0--version"s);
  Seed(folder, "key_decoder", "arrows", "\x1b[A\x1b[B\x1bOP\x1b[5~\x1b[1;5C"s);
  Seed(folder, "key_decoder", "text", "abc\r\x1b \xc3\xa9\xe2\x96\x88"s);
  // The names readme and README differ in case only, so both stay in the target's set and need
  // separate DOS names.
  Seed(folder, "alias83", "names",
       "Long File Name.txt\0readme\0README\0a.b.c\0.hidden\0x y\0\xc3\xa9t\xc3\xa9.doc"s);
  // The first byte of each name is its type: f falls to the default and makes a file. TWIN links
  // to the entry before it, OUT, which itself links out of the folder, so it leaves the drive in
  // two steps.
  Seed(folder, "folder_listing", "entries",
       "fLong File Name.txt\0freadme\0fREADME\0\x01GAMES\0\x02OUT\0\x03TWIN\0f.hidden\0fx y.com"s);
}

// Archives of a sample and a folder, made by bsdtar where it is installed.
void ArchiveSeeds(const fs::path& folder) {
  // Without bsdtar the archive target gets no seeds, and the run still succeeds.
  if (!zub::test::HaveTools({"bsdtar"})) return;
  const fs::path made = folder / "made" / "archive";
  fs::create_directories(made / "GAMES");
  const Bytes virus = zub::test::InfectedProgram(5, zub::test::SampleKind::kCom).bytes;
  zub::test::WriteHostFile((made / "GAMES" / "VIRUS.COM").string(), virus);
  for (const char* name : {"seed.zip", "seed.tar", "seed.tar.gz", "seed.7z"}) {
    const fs::path archive = folder / "archive" / name;
    fs::create_directories(archive.parent_path());
    int status = 0;
    // The -a option picks the format from the archive's suffix, and -C makes the member names
    // start at GAMES instead of the host path.
    zub::test::RunCommand("bsdtar -a -cf " + zub::test::Quoted(archive.string()) + " -C " +
                              zub::test::Quoted(made.string()) + " GAMES",
                          status);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: zub_fuzz_seeds FOLDER\n";
    return 2;
  }
  const fs::path folder = argv[1];
  // Checked before anything is written, so a host without the tools gets no partial set of seeds.
  if (!zub::test::HaveImageTools()) {
    std::cerr << "zub_fuzz_seeds: mtools, dosfstools or sfdisk missing\n";
    return 1;
  }
  // ImageSeeds and BootSeeds use the same working folder and each removes it at the end, so they
  // must run one after the other.
  ImageSeeds(folder);
  FileSeeds(folder);
  CleanSeeds(folder);
  BootSeeds(folder);
  MemorySeeds(folder);
  TextSeeds(folder);
  ArchiveSeeds(folder);
  return 0;
}
