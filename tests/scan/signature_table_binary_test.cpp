// The file and memory signatures must not stand as consecutive bytes in the
// program: the memory scan searches the memory the program itself
// occupies, and a disk scanner would find them in its image. Checked on the
// built binary.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "support/memory_builder.h"
#include "support/program_image.h"
#include "support/sample_builder.h"

namespace zub::test {
namespace {

// The stored form: each pattern byte followed by a zero byte.
Bytes Spread(const Bytes& pattern) {
  Bytes cells;
  for (std::uint8_t b : pattern) {
    cells.push_back(b);
    cells.push_back(0);
  }
  return cells;
}

TEST(FileSignatureStorageTest, NoPatternStandsInTheProgramImage) {
  const Bytes image = ReadBinary();
  ASSERT_GT(image.size(), sizeof(Elf64_Ehdr));
  ASSERT_EQ(std::memcmp(image.data(), ELFMAG, SELFMAG), 0);
  ASSERT_EQ(image[EI_CLASS], ELFCLASS64);
  const Sections data = ImageSections(image, false);
  const Sections loaded = ImageSections(image, true);
  ASSERT_FALSE(data.empty());
  int patterns = 0;
  for (int entry = 1; entry <= 28; ++entry) {
    const Bytes pattern = SignaturePattern(entry);
    if (pattern.empty()) continue;
    ++patterns;
    // The table is in the program, in its split form only.
    EXPECT_TRUE(InSomeSection(image, data, Spread(pattern))) << "entry " << entry;
    EXPECT_FALSE(InProgramData(image, data, loaded, pattern)) << "entry " << entry;
    if (pattern.size() >= 5) {
      EXPECT_FALSE(InSomeSection(image, loaded, pattern)) << "entry " << entry << " in the image";
    }
  }
  EXPECT_EQ(patterns, 25);
}

// The memory table's stored form: the first byte, two zero bytes, the
// other four.
Bytes SplitByTwoZeros(const Bytes& pattern) {
  Bytes stored(pattern.size() + 2, 0);
  stored[0] = pattern[0];
  std::copy(pattern.begin() + 1, pattern.end(), stored.begin() + 3);
  return stored;
}

TEST(MemorySignatureStorageTest, NoPatternStandsWholeInTheProgramImage) {
  const Bytes image = ReadBinary();
  ASSERT_GT(image.size(), sizeof(Elf64_Ehdr));
  const Sections data = ImageSections(image, false);
  const Sections loaded = ImageSections(image, true);
  for (int entry = 1; entry <= 32; ++entry) {
    const Bytes& pattern = MemorySample(entry).pattern;
    EXPECT_TRUE(InSomeSection(image, data, SplitByTwoZeros(pattern))) << "entry " << entry;
    EXPECT_FALSE(InSomeSection(image, loaded, pattern)) << "entry " << entry << " in the image";
  }
}

}  // namespace
}  // namespace zub::test
