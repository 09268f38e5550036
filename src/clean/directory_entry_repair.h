// The removal of byway (entry 26), which pointed the file's directory
// entry at its own body and hid the program's start cluster, rotated by one
// bit, in the entry's bytes 14 and 15. The entry is mended in the directory
// sector itself: two attribute changes make DOS write that sector, the
// DiskWriteCapture on the BIOS disk-service vector keeps a copy, and the
// mended copy is written back to the same place through the BIOS.
#pragma once

#include "clean/removal_table.h"
#include "platform/bios.h"

namespace zub {

inline constexpr std::uint8_t kDirectoryNameLength = 11;

// The name as a directory entry stores it: 8 name and 3 extension
// characters, each part left-aligned and padded with blanks, no dot. The
// name is read up to a NUL, at most 12 characters.
void BuildDirectoryName(const PString& name, char (&directory_name)[kDirectoryNameLength]);

// The temporary handler of the BIOS disk service: of every write
// (function 03h) it keeps the registers in CapturedWrite and the first 512
// bytes at ES:BX, read through real-mode memory, in the SectorBuffer; every
// call then goes on to the previous handler with the caller's registers,
// whose results come back unchanged. It runs inside DOS: it calls no DOS
// service.
class DiskWriteCapture final : public DiskServiceHandler {
 public:
  DiskWriteCapture(ProgramState& s, DiskServiceHandler* previous) : s_(s), previous_(previous) {}
  void Handle(DiskRegisters& registers) override;

 private:
  ProgramState& s_;
  DiskServiceHandler* previous_;
};

// What the repair does with the capture, the file open: when CapturedWrite
// is a write of exactly one sector, each entry of the SectorBuffer that
// carries the file's DirectoryName is handled. A hidden cluster w other than
// 0 whose left rotation by one bit begins a chain that fits the file (the
// drive's file allocation table, read through the absolute disk read, links
// from it exactly the clusters the entry's size needs, the last with an end
// mark, and nothing else on the drive reaches them) becomes the start
// cluster, bytes 14-15 become 0, the sector is written back where DOS wrote
// it and DOS resets its disk buffers; any other w writes nothing, shows
// "virus can not be removed" and does not count; w = 0 disarms the program
// (its first 120 bytes become CD 20, the instruction that ends a program)
// with a message, and the find does not count as removed. Entries lie at
// multiples of 32 bytes, and the name is looked for only there, so that
// bytes of a neighbouring entry are never taken for it. False when no entry
// was handled.
bool MendCapturedEntries(RemovalFile& f);

void RemoveByway(RemovalFile& f);  // entry 26
RemovalVerdict CheckByway(RemovalFile& f);

}  // namespace zub
