// The machine's memory: the clean simulated memory as DOS would leave it,
// and far reads of it.
#include "platform/host/host_memory.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/host/host_machine.h"
#include "support/machine_harness.h"
#include "support/memory_builder.h"

namespace zub::test {
namespace {

// Reads a little-endian word at a real-mode address: the size_t widens the segment before the
// multiplication, so 0x0040:0x0063 becomes byte 0x463. Nothing wraps here, so both bytes must lie
// inside the memory.
std::uint16_t WordAt(const Bytes& memory, std::uint16_t segment, std::uint16_t offset) {
  const std::size_t at = std::size_t{segment} * 16 + offset;
  return static_cast<std::uint16_t>(memory[at] | memory[at + 1] << 8);
}

struct Block {
  std::uint16_t segment;
  char type;
  std::uint16_t owner;
  std::uint16_t paragraphs;
};

// Follows the links from the first block and returns each one visited, the closing block included.
// The limit of 100 ends the walk when a damaged chain would run in circles.
std::vector<Block> Chain(const Bytes& memory) {
  std::vector<Block> blocks;
  // DOS keeps the segment of its first memory block in the word just below the list of lists.
  std::uint16_t segment = WordAt(memory, host::kDosListOfLists.segment,
                                 static_cast<std::uint16_t>(host::kDosListOfLists.offset - 2));
  for (int k = 0; k < 100; ++k) {
    const Block block{segment, static_cast<char>(memory[std::size_t{segment} * 16]),
                      WordAt(memory, segment, 1), WordAt(memory, segment, 3)};
    blocks.push_back(block);
    if (block.type != 'M') break;
    // The header takes one paragraph of its own, which the block's size leaves out: a block at
    // 0x1000 with 0x20 paragraphs is followed by one at 0x1021.
    segment = static_cast<std::uint16_t>(segment + 1 + block.paragraphs);
  }
  return blocks;
}

TEST(SimulatedMemoryTest, HoldsTheBiosDataAndAChainOfBlocksEndingAt640KiB) {
  const Bytes program = {0x11, 0x22, 0x33, 0x44, 0x55};
  const Bytes memory = host::SimulatedMemory(program);
  ASSERT_EQ(memory.size(), host::kRealMemoryBytes);
  EXPECT_EQ(WordAt(memory, 0x0040, 0x63), 0x03D4) << "a colour adapter";
  const std::vector<Block> blocks = Chain(memory);
  // The program's block is looked up second from the end below, so a shorter chain must stop the
  // test here.
  ASSERT_GE(blocks.size(), 3u);
  for (std::size_t k = 0; k + 1 < blocks.size(); ++k) EXPECT_EQ(blocks[k].type, 'M');
  const Block& last = blocks.back();
  EXPECT_EQ(last.type, 'Z');
  EXPECT_EQ(last.owner, 0) << "the free rest";
  EXPECT_EQ(last.segment + 1 + last.paragraphs, 0xA000);
  // The program's block owns itself and holds its image after the PSP.
  const Block& own = blocks[blocks.size() - 2];
  EXPECT_EQ(own.owner, own.segment + 1);
  EXPECT_EQ(memory[std::size_t{own.owner} * 16], 0xCD) << "int 20h at the PSP";
  EXPECT_TRUE(std::equal(program.begin(), program.end(),
                         memory.begin() + std::size_t{own.owner} * 16 + 0x100));
  // The PSP counts too: 0x100 + 5 bytes are 261, so the block needs at least 17 paragraphs.
  EXPECT_GE(own.paragraphs * 16, 0x100 + program.size());
}

TEST(MemoryImageTest, FarReadsWrapAtTheEndOfTheFirstMegabyte) {
  Bytes memory = ZeroMemory();
  // 0xFFFF:0x000E is byte 0xFFFFE, so 1 and 2 end the megabyte, and 3 and 4 land at bytes 0 and 1.
  PutAt(memory, 0xFFFF, 0x000E, {1, 2, 3, 4});  // the last two bytes and the first two
  MachineSetup setup;
  setup.memory = memory;
  // The offset comes first in a FarAddress, as the two checks at the end show.
  setup.list_of_lists = FarAddress{0x5678, 0x1234};
  MachineHarness h({}, setup);
  RealMemory& real = h.machine().platform().memory;
  std::uint8_t bytes[4] = {};
  real.Read(0xFFFF, 0x000E, bytes, 4);
  EXPECT_EQ(Bytes(bytes, bytes + 4), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(real.ReadByte(0xFFFF, 0x0010), 3);
  EXPECT_EQ(real.ReadByte(0x0000, 0x0001), 4);
  const FarAddress list = h.machine().dos().ListOfLists();
  EXPECT_EQ(list.segment, 0x1234);
  EXPECT_EQ(list.offset, 0x5678);
}

}  // namespace
}  // namespace zub::test
