/*
 * Builds FAT images whose root entries are patched to point at another file's clusters, and reads
 * such entries back. Files first go in through the image's own calls; then the whole image is
 * loaded, entries are located from the boot sector's parameters, words in them are changed and the
 * image is written back. Any file added between the load and the write back would be lost, so
 * every AddFile comes first.
 */
#include "support/byway_disk.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zub::test {
namespace {

// Where the root directory of the volume at offset starts, and its size in
// entries, from the boot sector's parameters.
struct Root {
  // Counted from the start of the image file, not of the volume, so it can index the loaded bytes
  // directly.
  std::uint64_t at = 0;
  std::size_t entries = 0;
};

// The root follows the reserved sectors and all FAT copies. On a 1.44 MB floppy that is 1 + 2 x 9
// = sector 19, byte 9728. Sectors are taken as 512 bytes; the boot sector's own size field is not
// read.
Root RootOf(const Bytes& disk, std::uint64_t offset) {
  const std::size_t boot = static_cast<std::size_t>(offset);
  const std::uint64_t reserved = GetWord(disk, boot + 0x0E);
  const std::uint64_t fats = disk.at(boot + 0x10);
  const std::uint64_t fat_sectors = GetWord(disk, boot + 0x16);
  return {offset + (reserved + fats * fat_sectors) * 512, GetWord(disk, boot + 0x11)};
}

// The image offset of the entry with the 11-character name.
std::uint64_t EntryOf(const Bytes& disk, const Root& root, const std::string& directory_name) {
  // Goes through every 32-byte slot without stopping at an unused one; a deleted entry cannot
  // match, as its first byte is changed.
  for (std::size_t i = 0; i < root.entries; ++i) {
    const std::size_t at = static_cast<std::size_t>(root.at) + 32 * i;
    if (std::string(disk.begin() + static_cast<long>(at),
                    disk.begin() + static_cast<long>(at + 11)) == directory_name) {
      return at;
    }
  }
  // This marks the test as failed but does not stop it, so callers go on with offset 0.
  ADD_FAILURE() << "no entry " << directory_name;
  return 0;
}

// Pads both parts with blanks and drops the dot: "ONE.COM" becomes "ONE     COM". Letter case is
// kept, so names must come in upper case to match an entry.
std::string DirectoryForm(const std::string& name) {
  const std::size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  base.resize(8, ' ');
  extension.resize(3, ' ');
  return base + extension;
}

// A midnight of the years mtools takes for a date, in seconds since 1970.
constexpr long kSomeMidnight = 1798070400;  // 2026-12-24 00:00 UTC

// Sets an environment variable for as long as it lives, then puts the old
// value back.
class EnvironmentSetting {
 public:
  EnvironmentSetting(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    // Copied before setenv, which may invalidate the pointer getenv returned.
    if (old != nullptr) old_ = old;
    had_ = old != nullptr;
    setenv(name, value.c_str(), 1);
  }
  ~EnvironmentSetting() {
    // had_ tells a variable that was unset from one that was set but empty.
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  EnvironmentSetting(const EnvironmentSetting&) = delete;
  EnvironmentSetting& operator=(const EnvironmentSetting&) = delete;

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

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
  // Has to be read before entry + 26 is overwritten below; afterwards only the rotated copy leads
  // back to the program.
  disk.program_cluster = GetWord(bytes, entry + 26);
  disk.body_cluster = GetWord(bytes, body + 26);
  PutWord(bytes, entry + 14, hidden.value_or(HiddenForm(disk.program_cluster)));
  // The size in bytes 28-31 is left alone, so the entry still gives the program's length.
  PutWord(bytes, entry + 26, disk.body_cluster);
  bytes[body] = 0xE5;  // the body's entry gone, its chain still allocated
  WriteHostFile(image.path, bytes);
  return disk;
}

std::vector<BywayDisk> MakeSharedBywayDisk(const TestImage& image,
                                           const std::vector<std::string>& names) {
  std::vector<BywayDisk> disks;
  for (const std::string& name : names) {
    disks.push_back(BywayDisk{image, name, CleanProgram(SampleKind::kCom),
                              InfectedProgram(26, SampleKind::kCom).bytes});
    image.AddFile(name, AsText(disks.back().program));
  }
  // One body serves all names, taken from the first record, so names must not be empty.
  image.AddFile("BODY.TMP", AsText(disks.front().body));
  Bytes bytes = image.Bytes();
  const Root root = RootOf(bytes, image.offset);
  const std::size_t body = static_cast<std::size_t>(EntryOf(bytes, root, "BODY    TMP"));
  for (std::size_t i = 0; i < disks.size(); ++i) {
    BywayDisk& disk = disks[i];
    disk.entry_at = EntryOf(bytes, root, DirectoryForm(disk.name));
    const std::size_t entry = static_cast<std::size_t>(disk.entry_at);
    disk.program_cluster = GetWord(bytes, entry + 26);
    disk.body_cluster = GetWord(bytes, body + 26);
    // No file's data starts at cluster 0, as data clusters are numbered from 2.
    PutWord(bytes, entry + 14, i == 0 ? 0 : HiddenForm(disk.program_cluster));
    PutWord(bytes, entry + 26, disk.body_cluster);
  }
  bytes[body] = 0xE5;
  WriteHostFile(image.path, bytes);
  return disks;
}

std::uint64_t RootEntryOf(const TestImage& image, const std::string& name) {
  const Bytes bytes = image.Bytes();
  return EntryOf(bytes, RootOf(bytes, image.offset), DirectoryForm(name));
}

// Reads the image file again on each call, so a test can compare the entry before and after a
// repair.
Bytes EntryBytes(const BywayDisk& disk) {
  const Bytes bytes = disk.image.Bytes();
  const auto at = bytes.begin() + static_cast<long>(disk.entry_at);
  return Bytes(at, at + 32);
}

std::uint16_t HiddenForm(std::uint16_t cluster) {
  // The low bit moves to the top: 5 gives 2 | 0x28000, which the cast cuts to 0x8002.
  return static_cast<std::uint16_t>((cluster >> 1) | (cluster << 15));
}

BywayDisk CopyWithMtools(const TestImage& image, const std::string& name,
                         std::uint16_t creation_time) {
  const Bytes sample = InfectedProgram(26, SampleKind::kCom).bytes;
  // Unpacks hours, minutes and two-second steps: 0x7BC5 is 15:30:10, or 55810 seconds after
  // midnight.
  const long seconds = (creation_time >> 11) * 3600L + ((creation_time >> 5) & 0x3F) * 60L +
                       (creation_time & 0x1F) * 2L;
  {
    // Both settings must be alive while the copy runs, and the block ends them right after it.
    // With the zone at UTC, no local offset shifts the stored time.
    const EnvironmentSetting clock("SOURCE_DATE_EPOCH", std::to_string(kSomeMidnight + seconds));
    const EnvironmentSetting zone("TZ", "UTC0");
    image.AddFile(name, AsText(sample));
  }
  BywayDisk disk{image, name, sample, sample};
  const Bytes bytes = image.Bytes();
  disk.entry_at = EntryOf(bytes, RootOf(bytes, image.offset), DirectoryForm(name));
  disk.program_cluster = GetWord(bytes, static_cast<std::size_t>(disk.entry_at) + 26);
  // Nothing is redirected here, so both clusters are the file's own.
  disk.body_cluster = disk.program_cluster;
  return disk;
}

}  // namespace zub::test
