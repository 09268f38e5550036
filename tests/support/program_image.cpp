/*
 * Reads the built program from disk, picks sections out of its ELF headers and searches them for
 * byte patterns. ReadBinary gives the whole file, ImageSections turns it into file ranges with
 * their load addresses, and the two search functions look through those ranges. The image must
 * stay the same one the sections were taken from, since a section holds offsets and no bytes.
 */
#include "support/program_image.h"

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace zub::test {
namespace {

bool Contains(const std::uint8_t* begin, const std::uint8_t* end, const Bytes& pattern) {
  return std::search(begin, end, pattern.begin(), pattern.end()) != end;
}

// Whether the bytes at the address lie in words that hold addresses of the
// image: the variables' pointers, whose bytes say where the linker put
// things and can spell a short pattern by chance.
bool InPointers(const Bytes& image, const Section& section, const Sections& loaded,
                std::uint64_t at, std::size_t length) {
  // Rounds down to the 8-byte word that holds the first byte, then visits every word the match
  // touches: five bytes at 1006h touch the words at 1000h and 1008h.
  for (std::uint64_t word = at & ~std::uint64_t{7}; word < at + length; word += 8) {
    // A word that sticks out of the section cannot be read as a pointer, so the match counts as
    // data.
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

}  // namespace

Bytes ReadBinary() {
  std::ifstream in(ZUB_BINARY, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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
    // SHT_PROGBITS leaves out .bss, which is loaded but has no bytes in the file to search.
    const bool loaded = (section.sh_flags & SHF_ALLOC) != 0 && section.sh_type == SHT_PROGBITS;
    const bool program_data = name.starts_with(".rodata") || name.starts_with(".data");
    if (loaded && (every_loaded || program_data)) {
      sections.push_back(Section{section.sh_offset, section.sh_size, section.sh_addr});
    }
  }
  return sections;
}

bool InSomeSection(const Bytes& image, const Sections& sections, const Bytes& pattern) {
  return std::any_of(sections.begin(), sections.end(), [&](const Section& section) {
    const std::uint8_t* begin = image.data() + section.offset;
    return Contains(begin, begin + section.size, pattern);
  });
}

bool InProgramData(const Bytes& image, const Sections& data, const Sections& loaded,
                   const Bytes& pattern) {
  for (const Section& section : data) {
    const std::uint8_t* begin = image.data() + section.offset;
    const std::uint8_t* end = begin + section.size;
    // A match inside pointers does not end the search. It goes on one byte further, so overlapping
    // matches are found too.
    for (const std::uint8_t* at = std::search(begin, end, pattern.begin(), pattern.end());
         at != end; at = std::search(at + 1, end, pattern.begin(), pattern.end())) {
      const std::uint64_t address = section.address + static_cast<std::uint64_t>(at - begin);
      if (!InPointers(image, section, loaded, address, pattern.size())) return true;
    }
  }
  return false;
}

}  // namespace zub::test
