// Writes the seed corpus of every fuzz target under the folder given:
// <folder>/<target>/<seed>, made by the sample and image builders.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "support/crafted_floppy.h"
#include "support/image_builder.h"
#include "support/sample_builder.h"

namespace {

namespace fs = std::filesystem;
using zub::test::Bytes;

void Seed(const fs::path& folder, const std::string& target, const std::string& name,
          const std::string& bytes) {
  fs::create_directories(folder / target);
  zub::test::WriteHostFile((folder / target / name).string(), {bytes.begin(), bytes.end()});
}

std::string AsText(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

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
  crafted.AddEntry(0, "A\\B     COM", 0x20, 6, 1100);
  crafted.AddEntry(3, "UP         ", 0x10, 2, 0);
  crafted.AddEntry(0, "HUGE    COM", 0x20, 6, 0xFFFFFFF0);
  crafted.Store();
  for (const char* image : {"a.img", "c.img", "crafted.img"}) {
    fs::create_directories(folder / "fat_image");
    fs::copy_file(made / image, folder / "fat_image" / image,
                  fs::copy_options::overwrite_existing);
  }
  fs::remove_all(made);
}

void FileSeeds(const fs::path& folder) {
  for (const zub::test::SampleCase& c : zub::test::SearchedCases()) {
    Seed(folder, "scan_file", "e" + std::to_string(c.entry) + KindName(c.kind),
         AsText(zub::test::InfectedProgram(c.entry, c.kind).bytes));
  }
  for (auto kind : {zub::test::SampleKind::kCom, zub::test::SampleKind::kExe,
                    zub::test::SampleKind::kNe}) {
    Seed(folder, "scan_file", "clean" + KindName(kind), AsText(zub::test::CleanProgram(kind)));
  }
}

void TextSeeds(const fs::path& folder) {
  using namespace std::string_literals;
  Seed(folder, "options", "drives", "--drive\0C:~/dos\0--drive\0A:disk.img:ro\0--start\0C:\\GAMES"s);
  Seed(folder, "options", "outputs",
       "--keys\0k\0--screen\0s\0--sound\0w\0--report\0r\0--turbo\0--free-memory\0132054"s);
  Seed(folder, "options", "help", "--help\0--version"s);
  Seed(folder, "key_decoder", "arrows", "\x1b[A\x1b[B\x1bOP\x1b[5~\x1b[1;5C"s);
  Seed(folder, "key_decoder", "text", "abc\r\x1b \xc3\xa9\xe2\x96\x88"s);
  Seed(folder, "alias83", "names",
       "Long File Name.txt\0readme\0README\0a.b.c\0.hidden\0x y\0\xc3\xa9t\xc3\xa9.doc"s);
  Seed(folder, "folder_listing", "entries",
       "fLong File Name.txt\0freadme\0fREADME\0\x01GAMES\0\x02OUT\0\x03TWIN\0f.hidden\0fx y.com"s);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: zub_fuzz_seeds FOLDER\n";
    return 2;
  }
  const fs::path folder = argv[1];
  if (!zub::test::HaveImageTools()) {
    std::cerr << "zub_fuzz_seeds: mtools, dosfstools or sfdisk missing\n";
    return 1;
  }
  ImageSeeds(folder);
  FileSeeds(folder);
  TextSeeds(folder);
  return 0;
}
