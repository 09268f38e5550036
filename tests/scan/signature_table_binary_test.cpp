// The file signatures must not stand as consecutive bytes in the program:
// the memory scan searches the memory the program itself occupies, and a
// disk scanner would find them in its image. Checked on the built binary.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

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

using Sections = std::vector<std::pair<std::size_t, std::size_t>>;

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
      sections.emplace_back(section.sh_offset, section.sh_size);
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
  return std::any_of(sections.begin(), sections.end(), [&](const auto& section) {
    const std::uint8_t* begin = image.data() + section.first;
    return Contains(begin, begin + section.second, pattern);
  });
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
    EXPECT_FALSE(InSomeSection(image, data, pattern)) << "entry " << entry;
    if (pattern.size() >= 5) {
      EXPECT_FALSE(InSomeSection(image, loaded, pattern)) << "entry " << entry << " in the image";
    }
  }
  EXPECT_EQ(patterns, 25);
}

}  // namespace
}  // namespace zub::test
