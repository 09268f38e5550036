#include "platform/dos/dos_services.h"

#include "platform/byte_order.h"
#include "platform/dos/real_mode.h"

namespace zub {

namespace {

constexpr std::uint8_t kSearchNameOffset = 30;
constexpr std::uint8_t kSearchReservedBytes = 21;
constexpr std::uint16_t kAllParagraphs = 0xFFFF;
constexpr std::uint16_t kStandardError = 2;

// AX is the service's result when the carry is clear and a DOS error code when it is set.
DosReply Reply(const RealRegisters& r) {
  DosReply reply;
  reply.carry = r.Carry();
  reply.ax = r.ax;
  return reply;
}

// SI, DI and ES go in as zero; a service that needs one of them, as GetCurrentDirectory needs SI,
// has to fill the registers itself.
RealRegisters Call(std::uint16_t ax, std::uint16_t dx = 0, std::uint16_t bx = 0,
                   std::uint16_t cx = 0) {
  RealRegisters r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  zub_int_21h(&r);
  return r;
}

std::uint16_t NameOffset(const char* name) { return NearOffset(name); }

// Interrupts 25h and 26h in the packet form: DS:BX the packet, CX FFFFh.
struct AbsoluteDiskPacket {
  std::uint32_t sector;
  std::uint16_t count;
  std::uint16_t buffer_offset;
  std::uint16_t buffer_segment;
} __attribute__((packed));

// The registers carry just the packet's offset, so the packet belongs to the caller and must live
// until the interrupt has returned.
RealRegisters AbsoluteDiskCall(std::uint8_t drive, std::uint32_t sector, std::uint16_t count,
                               const std::uint8_t* buffer, AbsoluteDiskPacket& packet) {
  packet.sector = sector;
  packet.count = count;
  packet.buffer_offset = NearOffset(buffer);
  packet.buffer_segment = zub_data_segment;
  RealRegisters r;
  r.ax = drive;
  r.bx = NearOffset(&packet);
  r.cx = 0xFFFF;
  return r;
}

}  // namespace

void DosFarBlock::Read(std::uint16_t offset, std::uint8_t* dst, std::uint16_t count) {
  CopyFromFar(segment, offset, dst, count);
}

void DosFarBlock::Write(std::uint16_t offset, const std::uint8_t* src, std::uint16_t count) {
  CopyToFar(segment, offset, src, count);
}

// The result points into name_ and is overwritten by the next name. The extra byte of name_ leaves
// room for the NUL after a name of full length.
const char* DosServices::AsciiName(const PString& name) {
  std::uint8_t n = 0;
  while (n < name.Length() && name[n] != '\0') {
    name_[n] = name[n];
    ++n;
  }
  name_[n] = '\0';
  return name_;
}

// Drives count from 0 for A here and in CurrentDrive, whereas functions 47h and 36h take 1 for A
// and 0 for the current drive.
void DosServices::SelectDisk(std::uint8_t drive) { Call(0x0E00, drive); }

std::uint8_t DosServices::CurrentDrive() { return Call(0x1900).Al(); }

DosReply DosServices::GetCurrentDirectory(std::uint8_t drive, PString& path) {
  RealRegisters r;
  r.ax = 0x4700;
  r.dx = drive;
  // name_ serves here as the buffer DOS fills. The path comes back without drive letter or leading
  // backslash, and on failure the caller gets an empty one.
  r.si = NameOffset(name_);
  name_[0] = '\0';
  zub_int_21h(&r);
  path = PString();
  if (!r.Carry()) path.Append(name_);
  return Reply(r);
}

DosReply DosServices::ChangeDirectory(const PString& path) {
  return Reply(Call(0x3B00, NameOffset(AsciiName(path))));
}

// Function 36h answers AX = FFFFh, without the carry, for an unknown drive.
DosReply DosServices::GetDiskFreeSpace(std::uint8_t drive, DiskSpace& space) {
  RealRegisters r = Call(0x3600, drive);
  if (r.ax == 0xFFFF) return DosReply{true, dos_error::kInvalidDrive};
  space.sectors_per_cluster = r.ax;
  space.free_clusters = r.bx;
  space.bytes_per_sector = r.cx;
  space.total_clusters = r.dx;
  return DosReply{false, r.ax};
}

DosReply DosServices::SearchResult(const RealRegisters& r, SearchRecord& record) {
  if (r.Carry()) return Reply(r);
  const std::uint8_t* area = transfer_area_;
  for (std::uint8_t i = 0; i < kSearchReservedBytes; ++i) record.reserved[i] = area[i];
  record.attribute = area[21];
  record.time = Word(area + 22);
  record.date = Word(area + 24);
  record.size = DoubleWord(area + 26);
  for (std::uint8_t i = 0; i < sizeof record.name; ++i) {
    record.name[i] = static_cast<char>(area[kSearchNameOffset + i]);
  }
  record.name[sizeof record.name - 1] = '\0';
  return Reply(r);
}

// Bytes 15-16 of the search record: DOS 3 and later put the directory's
// first cluster there; a DOS that does not (DOSBox on a host folder) leaves
// the 0 written before the search.
constexpr std::uint8_t kSearchClusterOffset = 15;

DosReply DosServices::FindFirst(const PString& pattern, std::uint8_t attributes,
                                SearchRecord& record) {
  transfer_area_[kSearchClusterOffset] = 0;
  transfer_area_[kSearchClusterOffset + 1] = 0;
  Call(0x1A00, NearOffset(transfer_area_));
  RealRegisters r = Call(0x4E00, NameOffset(AsciiName(pattern)), 0, attributes);
  return SearchResult(r, record);
}

// Each search keeps its state in its own record, so searches may nest.
DosReply DosServices::FindNext(SearchRecord& record) {
  // DOS finds its place in the search from these 21 bytes; SearchResult then saves the advanced
  // state back into the record.
  for (std::uint8_t i = 0; i < kSearchReservedBytes; ++i) transfer_area_[i] = record.reserved[i];
  Call(0x1A00, NearOffset(transfer_area_));
  return SearchResult(Call(0x4F00), record);
}

std::uint16_t DosServices::CurrentDirectoryCluster() {
  SearchRecord here;
  FindFirst(PString("*.*"), dos_attr::kDirectory, here);  // "." is there but in the root
  return Word(here.reserved + kSearchClusterOffset);
}

DosReply DosServices::Open(const PString& name, std::uint8_t access) {
  return Reply(Call(static_cast<std::uint16_t>(0x3D00 | access), NameOffset(AsciiName(name))));
}

DosReply DosServices::Close(std::uint16_t handle) { return Reply(Call(0x3E00, 0, handle)); }

// AX tells how many bytes came, which may be fewer than count near the end of the file and 0 at
// the end.
DosReply DosServices::Read(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t count) {
  return Reply(Call(0x3F00, NearOffset(buffer), handle, count));
}

// A full disk shows as AX below count with the carry clear. A count of 0 cuts or extends the file
// to the current position.
DosReply DosServices::Write(std::uint16_t handle, const std::uint8_t* buffer,
                            std::uint16_t count) {
  return Reply(Call(0x4000, NearOffset(buffer), handle, count));
}

DosReply DosServices::Seek(std::uint16_t handle, std::uint8_t method, std::int32_t offset,
                           std::uint32_t& position) {
  // A negative offset goes through as two's complement: -2 becomes CX = FFFFh, DX = FFFEh. The new
  // position returns in DX:AX and is stored on success alone.
  const auto raw = static_cast<std::uint32_t>(offset);
  RealRegisters r = Call(static_cast<std::uint16_t>(0x4200 | method),
                         static_cast<std::uint16_t>(raw), handle,
                         static_cast<std::uint16_t>(raw >> 16));
  if (!r.Carry()) position = r.ax | (std::uint32_t{r.dx} << 16);
  return Reply(r);
}

DosReply DosServices::Delete(const PString& name) {
  return Reply(Call(0x4100, NameOffset(AsciiName(name))));
}

DosReply DosServices::GetAttributes(const PString& name, std::uint16_t& attributes) {
  RealRegisters r = Call(0x4300, NameOffset(AsciiName(name)));
  if (!r.Carry()) attributes = r.cx;
  return Reply(r);
}

DosReply DosServices::SetAttributes(const PString& name, std::uint16_t attributes) {
  return Reply(Call(0x4301, NameOffset(AsciiName(name)), 0, attributes));
}

void DosServices::DiskReset() { Call(0x0D00); }

// Function 48h with more paragraphs than there can be: it fails and tells
// the largest block.
std::uint32_t DosServices::LargestFreeBlock() {
  RealRegisters r = Call(0x4800, 0, kAllParagraphs);
  // BX counts paragraphs of 16 bytes: 9000h of them are 90000h bytes, or 589824.
  return r.Carry() ? std::uint32_t{r.bx} * 16u : std::uint32_t{kAllParagraphs} * 16u;
}

FarBlock* DosServices::AllocateBlock(std::uint16_t bytes) {
  if (blocks_used_ == kBlocks) return nullptr;
  // Rounded up to whole paragraphs: 100 bytes take 7, and 65535 take 4096.
  const auto paragraphs = static_cast<std::uint16_t>((std::uint32_t{bytes} + 15u) / 16u);
  RealRegisters r = Call(0x4800, 0, paragraphs);
  if (r.Carry()) return nullptr;
  // A slot is used up after DOS has granted the memory, so a failed request costs none. The
  // pointer stays valid as long as this object.
  DosFarBlock& block = blocks_[blocks_used_++];
  block.segment = r.ax;
  return &block;
}

FarAddress DosServices::ListOfLists() {
  RealRegisters r = Call(0x5200);
  FarAddress address;
  address.segment = r.es;
  address.offset = r.bx;
  return address;
}

DiskServiceHandler* DosServices::GetDiskServiceVector() { return disk_vector_.Get(); }

void DosServices::SetDiskServiceVector(DiskServiceHandler* handler) { disk_vector_.Set(handler); }

DosReply DosServices::AbsoluteRead(std::uint8_t drive, std::uint32_t sector, std::uint16_t count,
                                   std::uint8_t* buffer) {
  AbsoluteDiskPacket packet;
  RealRegisters r = AbsoluteDiskCall(drive, sector, count, buffer, packet);
  zub_int_25h(&r);
  return Reply(r);
}

// Sectors are written by number, past the file system, so DOS does not check which file or table
// they belong to.
DosReply DosServices::AbsoluteWrite(std::uint8_t drive, std::uint32_t sector,
                                    std::uint16_t count, const std::uint8_t* buffer) {
  AbsoluteDiskPacket packet;
  RealRegisters r = AbsoluteDiskCall(drive, sector, count, buffer, packet);
  zub_int_26h(&r);
  return Reply(r);
}

void DosServices::SetCtrlBreakCheck(bool on) { Call(0x3301, on ? 1 : 0); }

void DosServices::Terminate(std::uint8_t exit_code) {
  // DOS does not restore this vector at exit; left in place, the next disk call would jump into
  // memory the program no longer owns.
  disk_vector_.Release();
  Call(static_cast<std::uint16_t>(0x4C00 | exit_code));
  for (;;) {
  }
}

// The report goes to standard error, on its own line.
void DosServices::StopOnIoError(const char* report) {
  disk_vector_.Release();
  PString line("ZUB: ");
  line.Append(report).Append("\r\n");
  Call(0x4000, NearOffset(line.Data()), kStandardError, line.Length());
  Call(0x4C01);
  for (;;) {
  }
}

std::uint16_t DosBios::EquipmentList() {
  RealRegisters r;
  zub_int_11h(&r);
  return r.ax;
}

// Raises the interrupt itself, so the call reaches whatever is on the vector, the program's own
// handler included.
void DosBios::DiskService(DiskRegisters& registers) {
  RealRegisters r = DiskCallRegisters(registers);
  zub_int_13h(&r);
  TakeDiskCallResult(r, registers);
}

std::uint8_t DosRealMemory::ReadByte(std::uint16_t segment, std::uint16_t offset) {
  return ReadFarByte(segment, offset);
}

// Consecutive linear addresses: the copy goes on in the next segment where
// the offset would wrap.
void DosRealMemory::Read(std::uint16_t segment, std::uint16_t offset, std::uint8_t* dst,
                         std::uint16_t count) {
  // Moves as much as possible into the segment: 1234h:FFFFh is linear 2233Fh and becomes
  // 2233h:000Fh, leaving FFF1h bytes before the offset wraps.
  const std::uint32_t linear = std::uint32_t{segment} * 16u + offset;
  const auto start_segment = static_cast<std::uint16_t>(linear >> 4);
  const auto start_offset = static_cast<std::uint16_t>(linear & 0x0F);
  const std::uint32_t room = 0x10000u - start_offset;
  const auto first = static_cast<std::uint16_t>(count < room ? count : room);
  CopyFromFar(start_segment, start_offset, dst, first);
  if (first < count) {
    // 1000h paragraphs are 64 KB, so the second part starts exactly where the first ended. From
    // offset 000Fh, a count of FFFFh splits into FFF1h and 0Eh.
    CopyFromFar(static_cast<std::uint16_t>(start_segment + 0x1000), 0, dst + first,
                static_cast<std::uint16_t>(count - first));
  }
}

}  // namespace zub
