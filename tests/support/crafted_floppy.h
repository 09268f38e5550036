// A 1.44 MB floppy made by the tools (one sector a cluster, root directory
// at sector 19, clusters from sector 33) and then changed byte by byte into
// what no DOS wrote: entries and FAT links set by hand.
//
// The sound tree: SUB (cluster 2) holding DEEP (cluster 3) and IN.COM
// (700 bytes, clusters 4-5), and ONE.COM in the root (1100 bytes, 6-8).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/image_builder.h"

namespace zub::test {

class CraftedFloppy {
 public:
  explicit CraftedFloppy(const std::string& path);

  // The pattern of bytes a file of the sound tree holds.
  static std::string Contents(std::size_t bytes, int seed);
  static std::size_t ClusterAt(std::uint16_t cluster) { return (33u + cluster - 2u) * 512u; }

  // Adds a file with the tools (before any change by hand).
  void AddFile(const std::string& dos_path, const std::string& contents);
  // Adds an entry by hand in a directory (cluster, 0 = the root); name in
  // DOS form (11 bytes).
  void AddEntry(std::uint16_t directory, const char* name, std::uint8_t attribute,
                std::uint16_t cluster, std::uint32_t size);
  // Sets a FAT12 link in both copies.
  void SetFat(std::uint16_t cluster, std::uint16_t value);
  // Writes the bytes to the image file.
  const TestImage& Store();
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::size_t FreeSlot(std::uint16_t directory) const;

  TestImage image_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace zub::test
