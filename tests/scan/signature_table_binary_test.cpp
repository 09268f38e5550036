// The file and memory signatures must not stand as consecutive bytes in the
// program: the memory scan searches the memory the program itself
// occupies, and a disk scanner would find them in its image. Checked on the
// built binary.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "support/memory_builder.h"
#include "support/sample_builder.h"

namespace zub::test {
namespace {

Bytes ReadBinary() {
  std::ifstream in(ZUB_BINARY, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Contains(const std::uint8_t* begin, const std::uint8_t* end, const Bytes& pattern) {
  return std::search(begin, end, pattern.begin(), pattern.end()) != end;
}

struct Section {
  std::size_t offset = 0;  // in the file
  std::size_t size = 0;
  std::uint64_t address = 0;  // where the loader maps it
};
using Sections = std::vector<Section>;

// The sections of the program image: every_loaded = all that the loader
// maps (code, constants, variables and the toolchain's tables), else only
// those that hold the program's constants and variables (.rodata, .data,
// .data.rel.ro and the like), leaving out the loader's and unwinder's
// tables, which are made of addresses and exist in no DOS build. Debugging
// information is no part of the image either way.
Sections ImageSections(const Bytes& image, bool every_loaded) {
  Elf64_Ehdr header;
  std::memcpy(&header, image.data(), sizeof header);
  Elf64_Shdr names;
  std::memcpy(&names, image.data() + header.e_shoff + header.e_shstrndx * header.e_shentsize,
              sizeof names);
  Sections sections;
  for (int i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr section;
    std::memcpy(&section, image.data() + header.e_shoff + i * header.e_shentsize, sizeof section);
    const std::string name(
        reinterpret_cast<const char*>(image.data() + names.sh_offset + section.sh_name));
    const bool loaded = (section.sh_flags & SHF_ALLOC) != 0 && section.sh_type == SHT_PROGBITS;
    const bool program_data = name.starts_with(".rodata") || name.starts_with(".data");
    if (loaded && (every_loaded || program_data)) {
      sections.push_back(Section{section.sh_offset, section.sh_size, section.sh_addr});
    }
  }
  return sections;
}

// The stored form: each pattern byte followed by a zero byte.
Bytes Spread(const Bytes& pattern) {
  Bytes cells;
  for (std::uint8_t b : pattern) {
    cells.push_back(b);
    cells.push_back(0);
  }
  return cells;
}

bool InSomeSection(const Bytes& image, const Sections& sections, const Bytes& pattern) {
  return std::any_of(sections.begin(), sections.end(), [&](const Section& section) {
    const std::uint8_t* begin = image.data() + section.offset;
    return Contains(begin, begin + section.size, pattern);
  });
}

// Whether the bytes at the address lie in words that hold addresses of the
// image: the variables' pointers, whose bytes say where the linker put
// things and can spell a short pattern by chance.
bool InPointers(const Bytes& image, const Section& section, const Sections& loaded,
                std::uint64_t at, std::size_t length) {
  for (std::uint64_t word = at & ~std::uint64_t{7}; word < at + length; word += 8) {
    if (word < section.address || word + 8 > section.address + section.size) return false;
    std::uint64_t value = 0;
    std::memcpy(&value, image.data() + section.offset + (word - section.address), sizeof value);
    const bool pointer = std::any_of(loaded.begin(), loaded.end(), [&](const Section& s) {
      return value >= s.address && value < s.address + s.size;
    });
    if (!pointer) return false;
  }
  return true;
}

// The pattern as the program's own data, pointers left out.
bool InProgramData(const Bytes& image, const Sections& data, const Sections& loaded,
                   const Bytes& pattern) {
  for (const Section& section : data) {
    const std::uint8_t* begin = image.data() + section.offset;
    const std::uint8_t* end = begin + section.size;
    for (const std::uint8_t* at = std::search(begin, end, pattern.begin(), pattern.end());
         at != end; at = std::search(at + 1, end, pattern.begin(), pattern.end())) {
      const std::uint64_t address = section.address + static_cast<std::uint64_t>(at - begin);
      if (!InPointers(image, section, loaded, address, pattern.size())) return true;
    }
  }
  return false;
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
  Bytes stored = {pattern[0], 0, 0};
  stored.insert(stored.end(), pattern.begin() + 1, pattern.end());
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
