/*
 * Joins the file, boot and memory signature tables, in that order and without gaps, into one byte
 * vector.
 */
#include "launcher/program_image.h"

#include "scan/file_signatures.h"
#include "sysareas/boot_signatures.h"
#include "sysareas/memory_signatures.h"

namespace zub::launcher {

namespace {

template <typename Table>
void Append(std::vector<std::uint8_t>& image, const Table& table) {
  // Taken by reference, an array keeps its type, so sizeof covers all its bytes.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&table);
  image.insert(image.end(), bytes, bytes + sizeof table);
}

}  // namespace

std::vector<std::uint8_t> ProgramTablesImage() {
  std::vector<std::uint8_t> image;
  Append(image, kFileSignatureTable);
  Append(image, kBootSignatureTable);
  Append(image, kMemorySignatureTable);
  return image;
}

}  // namespace zub::launcher
