#include "clean/directory_entry_repair.h"

#include "kit/screen/screen_kit.h"
#include "platform/byte_order.h"

namespace zub {
namespace {

constexpr std::uint8_t kNameCharacters = 12;
constexpr std::uint8_t kExtensionStart = 8;
constexpr std::uint16_t kEntryBytes = 32;
constexpr std::uint16_t kOneSectorWrite = 0x0301;
constexpr std::uint8_t kWriteSectors = 0x03;
constexpr std::uint8_t kHiddenClusterAt = 14;  // in the entry; DOS leaves it 0
constexpr std::uint8_t kStartClusterAt = 26;
constexpr std::int32_t kDisarmedPairs = 60;  // CD 20 (end the program) x 60
constexpr std::uint8_t kCurrentDrive = 0;  // the file is named in the current directory
constexpr std::uint16_t kFirstDataCluster = 2;

std::uint16_t RotatedLeft(std::uint16_t w) {
  return static_cast<std::uint16_t>((w << 1) | (w >> 15));
}

bool NameAt(const ProgramState& s, std::uint16_t at, const char (&name)[kDirectoryNameLength]) {
  for (std::uint8_t k = 0; k < kDirectoryNameLength; ++k) {
    if (s.sector_buffer[at + k] != static_cast<std::uint8_t>(name[k])) return false;
  }
  return true;
}

// The entry at `at` gets its start cluster back from bytes 14-15 (rotated
// left by one bit), which go back to 0; the sector goes back where DOS
// wrote it, and DOS drops the copies it buffered.
void MendEntry(ProgramState& s, std::uint16_t at, std::uint16_t hidden) {
  std::uint8_t* entry = s.sector_buffer + at;
  const std::uint16_t cluster = RotatedLeft(hidden);  // a data cluster of the drive
  PutWord(entry + kHiddenClusterAt, 0);
  PutWord(entry + kStartClusterAt, cluster);
  DiskRegisters r;
  r.ax = s.captured_write.ax;
  r.cx = s.captured_write.cx;
  r.dx = s.captured_write.dx;
  r.buffer = s.sector_buffer;
  s.p.bios.DiskService(r);  // its result is not tested
  s.p.dos.DiskReset();
}

// Whether the start cluster is one of the drive's data clusters, 2 up to
// the last (the total count + 1). Bytes 14-15 of an entry written by
// another system hold its creation time, which rotates into any number; a
// drive DOS cannot count has no cluster the repair may point at.
bool IsDataCluster(ProgramState& s, std::uint16_t cluster) {
  DiskSpace space;
  if (s.p.dos.GetDiskFreeSpace(kCurrentDrive, space).carry) return false;
  return cluster >= kFirstDataCluster && std::uint32_t{cluster} <= space.total_clusters + 1u;
}

void NotRemoved(RemovalFile& f, const char* message) {
  f.s.cleaned_flag = 0;
  f.unchanged_outcome = CleanOutcome::kRefused;
  ShowMessage(f.s, message);
}

// Without the start cluster the program is lost: its first 120 bytes
// become the instruction that ends a program at once.
void Disarm(RemovalFile& f) {
  for (std::int32_t k = 0; k < kDisarmedPairs; ++k) {
    PutB(f, 2 * k, 0xCD);
    PutB(f, 2 * k + 1, 0x20);
  }
  NotRemoved(f, "BYWAY virus cannot be removed, this file was corrupted, virus deactivated");
}

// Steps 4 and 5 of the repair with the capture on the vector: the two
// attribute changes that make DOS write the directory sector, and the
// close; the previous handler is back before anything can stop the program.
void CaptureDirectoryWrite(RemovalFile& f) {
  Dos& dos = f.s.p.dos;
  DiskServiceHandler* previous = dos.GetDiskServiceVector();
  DiskWriteCapture capture(f.s, previous);
  dos.SetDiskServiceVector(&capture);
  dos.SetAttributes(f.name, dos_attr::kReadOnly);
  dos.SetAttributes(f.name, dos_attr::kArchive);
  const bool closed = !dos.Close(f.handle).carry;
  dos.SetDiskServiceVector(previous);
  f.open = false;
  if (!closed) dos.StopOnIoError("file close error while cleaning");
  ReopenRemovalFile(f);
}

}  // namespace

void BuildDirectoryName(const PString& name, char (&directory_name)[kDirectoryNameLength]) {
  for (char& c : directory_name) c = ' ';
  std::uint8_t position = 0;  // 1-based: the place of the last character stored
  for (std::uint8_t i = 0; i < name.Length() && i < kNameCharacters && name[i] != '\0'; ++i) {
    if (name[i] == '.') {
      position = kExtensionStart;
    } else if (position < kDirectoryNameLength) {
      ++position;
      directory_name[position - 1] = name[i];
    }
  }
}

void DiskWriteCapture::Handle(DiskRegisters& registers) {
  if ((registers.ax >> 8) == kWriteSectors) {
    s_.captured_write = CapturedWrite{registers.ax, registers.bx, registers.cx, registers.dx,
                                      registers.es};
    s_.p.memory.Read(registers.es, registers.bx, s_.sector_buffer, kSectorBytes);
  }
  previous_->Handle(registers);
}

bool MendCapturedEntries(RemovalFile& f) {
  ProgramState& s = f.s;
  if (s.captured_write.ax != kOneSectorWrite) return false;
  char name[kDirectoryNameLength];
  BuildDirectoryName(f.name, name);
  bool handled = false;
  for (std::uint16_t at = 0; at + kEntryBytes <= kSectorBytes; at += kEntryBytes) {
    if (!NameAt(s, at, name)) continue;
    handled = true;
    const std::uint16_t hidden = Word(s.sector_buffer + at + kHiddenClusterAt);
    if (hidden == 0) {
      Disarm(f);
    } else if (IsDataCluster(s, RotatedLeft(hidden))) {
      MendEntry(s, at, hidden);
    } else {
      NotRemoved(f, "virus can not be removed");  // the sector stays as DOS wrote it
    }
  }
  return handled;
}

// Entry 26 (COM). CapturedWrite cleared; the capture on the vector for the
// attribute changes to 01h and 20h and the close; the file opened again;
// then the entries of the captured sector that carry the file's name are
// mended. No one-sector write (a folder drive has no directory sectors) or
// no entry with the name: nothing changed, and the find is not counted as
// removed.
void RemoveByway(RemovalFile& f) {
  f.s.captured_write = CapturedWrite{};
  CaptureDirectoryWrite(f);
  if (!MendCapturedEntries(f)) {
    f.s.cleaned_flag = 0;
    f.unchanged_outcome = CleanOutcome::kNothingToChange;
  }
}

// The 120 bytes that disarming writes inside the file.
RemovalVerdict CheckByway(RemovalFile& f) { return GoWhen(Holds(f, 0, 2 * kDisarmedPairs)); }

}  // namespace zub
