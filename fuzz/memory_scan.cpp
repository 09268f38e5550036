// The memory scan at start-up over an arbitrary first megabyte: the input's
// first four bytes are the list of lists DOS answers (offset, segment,
// little-endian), the rest lies from address 0 over the clean simulated
// memory (all of it when the input is a megabyte long). ScanMemory walks
// the memory control blocks from the word before the list of lists and
// searches for the memory signatures; the walk must end and the run with it.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_machine.h"
#include "platform/byte_order.h"
#include "shell/scan_memory.h"
#include "support/memory_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zub;
  constexpr std::size_t kHead = 4;
  if (size < kHead) return 0;
  static const std::vector<std::uint8_t> clean = test::CleanMemory();
  host::MachineConfig config;
  config.memory = clean;
  std::copy_n(data + kHead, std::min(size - kHead, config.memory.size()), config.memory.begin());
  config.list_of_lists.offset = Word(data);
  config.list_of_lists.segment = Word(data + 2);
  fuzz::RunOnMachine(std::move(config), [](ProgramState& s) { ScanMemory(s); });
  return 0;
}
