#include "platform/host/host_memory.h"


namespace zub::host {

namespace {

constexpr std::uint32_t kParagraph = 16;
constexpr std::uint16_t kTopOfMemory = 0xA000;  // 640 KiB
constexpr std::uint16_t kDosOwner = 0x0008;     // DOS marks its own blocks so
constexpr std::uint16_t kFreeOwner = 0x0000;
constexpr std::uint16_t kBiosSegment = 0xF000;
constexpr std::uint16_t kBiosIret = 0xFF53;  // the BIOS's do-nothing handler
constexpr std::uint16_t kDosSegment = kDosListOfLists.segment;
constexpr std::uint16_t kProgramImageOffset = 0x0100;

std::uint32_t Linear(std::uint16_t segment, std::uint16_t offset) {
  return std::uint32_t{segment} * kParagraph + offset;
}

class MemoryWriter {
 public:
  explicit MemoryWriter(std::vector<std::uint8_t>& memory) : memory_(memory) {}

  void Byte(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
    memory_[Linear(segment, offset)] = value;
  }
  void Word(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
    Byte(segment, offset, static_cast<std::uint8_t>(value));
    Byte(segment, static_cast<std::uint16_t>(offset + 1), static_cast<std::uint8_t>(value >> 8));
  }
  void Far(std::uint16_t segment, std::uint16_t offset, FarAddress value) {
    Word(segment, offset, value.offset);
    Word(segment, static_cast<std::uint16_t>(offset + 2), value.segment);
  }
  void Bytes(std::uint16_t segment, std::uint16_t offset, const void* data, std::size_t count) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < count; ++i) memory_[Linear(segment, offset) + i] = bytes[i];
  }

  // A memory control block of paragraphs at segment, its memory in the
  // segments that follow; the segment of the next block.
  std::uint16_t ControlBlock(std::uint16_t segment, bool last, std::uint16_t owner,
                             std::uint16_t paragraphs, const char* name) {
    Byte(segment, 0, last ? 'Z' : 'M');
    Word(segment, 1, owner);
    Word(segment, 3, paragraphs);
    for (std::uint16_t i = 0; i < 8 && name[i] != '\0'; ++i) {
      Byte(segment, static_cast<std::uint16_t>(8 + i), static_cast<std::uint8_t>(name[i]));
    }
    return static_cast<std::uint16_t>(segment + 1 + paragraphs);
  }

  // A program segment prefix: int 20h, the top of memory, an empty command
  // tail.
  void ProgramSegmentPrefix(std::uint16_t psp, std::uint16_t environment) {
    Byte(psp, 0x00, 0xCD);
    Byte(psp, 0x01, 0x20);
    Word(psp, 0x02, kTopOfMemory);
    Word(psp, 0x2C, environment);
    Byte(psp, 0x81, 0x0D);
  }

 private:
  std::vector<std::uint8_t>& memory_;
};

void InterruptVectors(MemoryWriter& w) {
  for (std::uint16_t vector = 0; vector < 256; ++vector) {
    w.Far(0, static_cast<std::uint16_t>(vector * 4), FarAddress{kBiosIret, kBiosSegment});
  }
  w.Far(0, 0x21 * 4, FarAddress{0x40F8, kDosSegment});  // the DOS services
}

void BiosDataArea(MemoryWriter& w) {
  constexpr std::uint16_t kData = 0x0040;
  w.Word(kData, 0x10, 0x0021);  // one diskette drive, 80x25 colour
  w.Word(kData, 0x13, 640);     // KiB of conventional memory
  w.Byte(kData, 0x49, 0x03);    // video mode 3
  w.Word(kData, 0x4A, 80);      // columns
  w.Word(kData, 0x63, 0x03D4);  // CRT controller port: a colour adapter
}

// The list of lists: the word before it, then the far pointers DOS keeps
// there, the sector size and the drive counts.
void ListOfLists(MemoryWriter& w, std::uint16_t first_block) {
  const std::uint16_t s = kDosListOfLists.segment;
  const std::uint16_t o = kDosListOfLists.offset;
  w.Word(s, static_cast<std::uint16_t>(o - 2), first_block);
  w.Far(s, o + 0x00, FarAddress{0x1000, kDosSegment});  // drive parameter blocks
  w.Far(s, o + 0x04, FarAddress{0x00CC, kDosSegment});  // system file table
  w.Far(s, o + 0x08, FarAddress{0x0023, 0x0070});       // CLOCK$
  w.Far(s, o + 0x0C, FarAddress{0x0011, 0x0070});       // CON
  w.Word(s, o + 0x10, 512);                             // bytes per sector, at most
  w.Far(s, o + 0x12, FarAddress{0x1200, kDosSegment});  // disk buffers
  w.Far(s, o + 0x16, FarAddress{0x1400, kDosSegment});  // current directories
  w.Byte(s, o + 0x20, 3);                               // block devices
  w.Byte(s, o + 0x21, 26);                              // LASTDRIVE
}

}  // namespace

std::vector<std::uint8_t> SimulatedMemory(const std::vector<std::uint8_t>& program_image) {
  std::vector<std::uint8_t> memory(kRealMemoryBytes, 0);
  MemoryWriter w(memory);
  InterruptVectors(w);
  BiosDataArea(w);

  constexpr std::uint16_t kFirstBlock = 0x0253;
  ListOfLists(w, kFirstBlock);
  std::uint16_t at = w.ControlBlock(kFirstBlock, false, kDosOwner, 0x00FF, "SC");
  const std::uint16_t shell = static_cast<std::uint16_t>(at + 1);
  at = w.ControlBlock(at, false, shell, 0x00C0, "COMMAND");
  w.ProgramSegmentPrefix(shell, static_cast<std::uint16_t>(at + 1));
  const char kShellEnvironment[] = "COMSPEC=C:\\COMMAND.COM\0PATH=C:\\DOS\0";
  w.Bytes(static_cast<std::uint16_t>(at + 1), 0, kShellEnvironment, sizeof kShellEnvironment);
  at = w.ControlBlock(at, false, shell, 0x0020, "");

  // The program's environment, then the program.
  const std::uint16_t environment_block = at;
  const std::uint16_t environment_paragraphs = 0x000B;
  const std::uint16_t program_block =
      static_cast<std::uint16_t>(environment_block + 1 + environment_paragraphs);
  const std::uint16_t psp = static_cast<std::uint16_t>(program_block + 1);
  at = w.ControlBlock(environment_block, false, psp, environment_paragraphs, "");
  const char kProgramEnvironment[] = "COMSPEC=C:\\COMMAND.COM\0PATH=C:\\DOS\0\0\x01\0C:\\ZUB.EXE";
  w.Bytes(static_cast<std::uint16_t>(environment_block + 1), 0, kProgramEnvironment,
          sizeof kProgramEnvironment);
  const auto program_paragraphs = static_cast<std::uint16_t>(
      (kProgramImageOffset + program_image.size() + kParagraph - 1) / kParagraph);
  at = w.ControlBlock(program_block, false, psp, program_paragraphs, "ZUB");
  w.ProgramSegmentPrefix(psp, static_cast<std::uint16_t>(environment_block + 1));
  w.Bytes(psp, kProgramImageOffset, program_image.data(), program_image.size());

  w.ControlBlock(at, true, kFreeOwner, static_cast<std::uint16_t>(kTopOfMemory - at - 1), "");
  return memory;
}

}  // namespace zub::host
