/*
 * Makes a sound floppy with the tools, keeps its bytes in memory and patches directory entries and
 * FAT links there. AddEntry and SetFat change just that copy, so Store must run before the image
 * file shows them. AddFile works on the image file and reloads the copy, which drops patches not
 * yet stored.
 */
#include "support/crafted_floppy.h"

#include <cstring>

namespace zub::test {

CraftedFloppy::CraftedFloppy(const std::string& path) : image_(MakeFloppy(path, 1440, "CRAFTED")) {
  image_.AddDirectory("SUB");
  image_.AddDirectory("SUB/DEEP");
  image_.AddFile("SUB/IN.COM", Contents(700, 1));
  image_.AddFile("ONE.COM", Contents(1100, 2));
  bytes_ = image_.Bytes();
}

std::string CraftedFloppy::Contents(std::size_t bytes, int seed) {
  std::string out(bytes, '\0');
  for (std::size_t i = 0; i < bytes; ++i) {
    // The i / 97 term shifts the letters by one every 97 bytes, so the text does not simply repeat
    // every 26: with seed 1, byte 96 is 'S' (96 % 26 = 18) and byte 97 is 'U' (98 % 26 = 20).
    out[i] = static_cast<char>('A' + (i * static_cast<std::size_t>(seed) + i / 97) % 26);
  }
  return out;
}

void CraftedFloppy::AddFile(const std::string& dos_path, const std::string& contents) {
  image_.AddFile(dos_path, contents);
  bytes_ = image_.Bytes();
}

std::size_t CraftedFloppy::FreeSlot(std::uint16_t directory) const {
  // The scan stops at the first entry whose name starts with a zero byte and does not follow the
  // FAT chain, so a subdirectory needs a free entry in its first cluster.
  std::size_t at = directory == 0 ? 19u * 512u : ClusterAt(directory);
  while (bytes_[at] != 0) at += 32;
  return at;
}

void CraftedFloppy::AddEntry(std::uint16_t directory, const char* name, std::uint8_t attribute,
                             std::uint16_t cluster, std::uint32_t size) {
  std::uint8_t* raw = bytes_.data() + FreeSlot(directory);
  std::memcpy(raw, name, 11);
  raw[11] = attribute;
  raw[26] = static_cast<std::uint8_t>(cluster);
  raw[27] = static_cast<std::uint8_t>(cluster >> 8);
  for (int i = 0; i < 4; ++i) raw[28 + i] = static_cast<std::uint8_t>(size >> (8 * i));
}

void CraftedFloppy::SetFat(std::uint16_t cluster, std::uint16_t value) {
  for (std::size_t fat : {512u, 512u + 9 * 512u}) {
    // Two 12-bit links share three bytes, and the neighbour's half byte must survive. Cluster 5
    // starts at byte 7: its low four bits go into the top of byte 7, the other eight into byte 8.
    // value must fit in 12 bits.
    std::uint8_t* p = bytes_.data() + fat + cluster * 3 / 2;
    if ((cluster & 1) != 0) {
      p[0] = static_cast<std::uint8_t>((p[0] & 0x0F) | (value << 4));
      p[1] = static_cast<std::uint8_t>(value >> 4);
    } else {
      p[0] = static_cast<std::uint8_t>(value);
      p[1] = static_cast<std::uint8_t>((p[1] & 0xF0) | (value >> 8));
    }
  }
}

const TestImage& CraftedFloppy::Store() {
  WriteHostFile(image_.path, bytes_);
  return image_;
}

}  // namespace zub::test
