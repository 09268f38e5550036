#include "support/byway_disk.h"

#include <gtest/gtest.h>

namespace zub::test {
namespace {

// Where the root directory of the volume at offset starts, and its size in
// entries, from the boot sector's parameters.
struct Root {
  std::uint64_t at = 0;
  std::size_t entries = 0;
};

Root RootOf(const Bytes& disk, std::uint64_t offset) {
  const std::size_t boot = static_cast<std::size_t>(offset);
  const std::uint64_t reserved = GetWord(disk, boot + 0x0E);
  const std::uint64_t fats = disk.at(boot + 0x10);
  const std::uint64_t fat_sectors = GetWord(disk, boot + 0x16);
  return {offset + (reserved + fats * fat_sectors) * 512, GetWord(disk, boot + 0x11)};
}

// The image offset of the entry with the 11-character name.
std::uint64_t EntryOf(const Bytes& disk, const Root& root, const std::string& directory_name) {
  for (std::size_t i = 0; i < root.entries; ++i) {
    const std::size_t at = static_cast<std::size_t>(root.at) + 32 * i;
    if (std::string(disk.begin() + static_cast<long>(at),
                    disk.begin() + static_cast<long>(at + 11)) == directory_name) {
      return at;
    }
  }
  ADD_FAILURE() << "no entry " << directory_name;
  return 0;
}

std::string DirectoryForm(const std::string& name) {
  const std::size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  base.resize(8, ' ');
  extension.resize(3, ' ');
  return base + extension;
}

std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::uint16_t RotatedRight(std::uint16_t w) {
  return static_cast<std::uint16_t>((w >> 1) | (w << 15));
}

}  // namespace

BywayDisk MakeBywayDisk(const TestImage& image, const std::string& name, int files_before,
                        std::optional<std::uint16_t> hidden) {
  BywayDisk disk{image, name, CleanProgram(SampleKind::kCom),
                 InfectedProgram(26, SampleKind::kCom).bytes};
  for (int i = 0; i < files_before; ++i) {
    image.AddFile("OTHER" + std::to_string(i) + ".TXT", "another file " + std::to_string(i));
  }
  image.AddFile(name, AsText(disk.program));
  image.AddFile("BODY.TMP", AsText(disk.body));
  Bytes bytes = image.Bytes();
  const Root root = RootOf(bytes, image.offset);
  disk.entry_at = EntryOf(bytes, root, DirectoryForm(name));
  const std::size_t entry = static_cast<std::size_t>(disk.entry_at);
  const std::size_t body = static_cast<std::size_t>(EntryOf(bytes, root, "BODY    TMP"));
  disk.program_cluster = GetWord(bytes, entry + 26);
  disk.body_cluster = GetWord(bytes, body + 26);
  PutWord(bytes, entry + 14, hidden.value_or(RotatedRight(disk.program_cluster)));
  PutWord(bytes, entry + 26, disk.body_cluster);
  bytes[body] = 0xE5;  // the body's entry gone, its chain still allocated
  WriteHostFile(image.path, bytes);
  return disk;
}

Bytes EntryBytes(const BywayDisk& disk) {
  const Bytes bytes = disk.image.Bytes();
  const auto at = bytes.begin() + static_cast<long>(disk.entry_at);
  return Bytes(at, at + 32);
}

}  // namespace zub::test
