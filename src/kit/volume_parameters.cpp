/*
 * Derives a volume's cluster count from its boot sector: total sectors less the system area,
 * divided by the cluster size.
 */
#include "kit/volume_parameters.h"

#include "platform/byte_order.h"

namespace zub {

std::uint32_t TotalSectors(const std::uint8_t* boot) {
  const std::uint16_t total = Word(boot + bpb::kTotalSectors);
  return total != 0 ? total : DoubleWord(boot + bpb::kTotalSectors32);
}

std::uint32_t SystemSectors(const std::uint8_t* boot) {
  constexpr std::uint32_t kEntriesPerSector = 16;
  // Root entries round up to whole sectors: 1 reserved, 2 FATs of 9 and 224 entries give 1 + 18 +
  // 14 = 33.
  return Word(boot + bpb::kReservedSectors) +
         std::uint32_t{boot[bpb::kFatCount]} * Word(boot + bpb::kSectorsPerFat) +
         (Word(boot + bpb::kRootEntries) + kEntriesPerSector - 1) / kEntriesPerSector;
}

std::uint32_t ClusterCount(const std::uint8_t* boot) {
  const std::uint8_t per_cluster = boot[bpb::kSectorsPerCluster];
  const std::uint32_t system = SystemSectors(boot);
  const std::uint32_t total = TotalSectors(boot);
  // Prevents a division by zero and a wrapped unsigned difference.
  if (per_cluster == 0 || total <= system) return 0;
  return (total - system) / per_cluster;
}

}  // namespace zub
