// The boot signatures must not stand whole in the program, whose memory the
// memory scan searches (and whose boot templates a disk scanner would
// read): the table keeps each pattern byte behind a zero byte, and no
// template or other code spells a pattern. Checked on the built binary.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>

#include "support/boot_sample_builder.h"
#include "support/program_image.h"

namespace zub::test {
namespace {

// The stored form: each pattern byte preceded by a zero byte.
Bytes Spread(const Bytes& pattern) {
  Bytes cells;
  for (std::uint8_t b : pattern) {
    cells.push_back(0);
    cells.push_back(b);
  }
  return cells;
}

TEST(BootSignatureStorageTest, NoPatternStandsInTheProgramImage) {
  const Bytes image = ReadBinary();
  ASSERT_GT(image.size(), sizeof(Elf64_Ehdr));
  ASSERT_EQ(std::memcmp(image.data(), ELFMAG, SELFMAG), 0);
  const Sections data = ImageSections(image, false);
  const Sections loaded = ImageSections(image, true);
  for (int entry = 1; entry <= kBootEntries; ++entry) {
    const Bytes pattern = BootPattern(entry);
    EXPECT_TRUE(InSomeSection(image, data, Spread(pattern))) << "entry " << entry;
    EXPECT_FALSE(InSomeSection(image, loaded, pattern)) << "entry " << entry << " in the image";
  }
}

}  // namespace
}  // namespace zub::test
