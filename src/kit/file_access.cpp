/*
 * Runs handle operations through s.p.dos and leaves each outcome in s.file_error, which the next
 * call overwrites, so callers test it before going on.
 */
#include "kit/file_access.h"

namespace zub {
namespace {

// Read-only, compatibility sharing, not inherited by child processes.
constexpr std::uint8_t kReadOnlyPrivateAccess = 0x80;
constexpr std::uint8_t kNameLimit = 65;
constexpr std::uint8_t kFromStart = 0;

}  // namespace

std::uint16_t FileOpenRead(ProgramState& s, const PString& name) {
  PString dos_name = name;
  dos_name.Truncate(kNameLimit);
  DosReply reply = s.p.dos.Open(dos_name, kReadOnlyPrivateAccess);
  s.file_error = reply.carry;
  return reply.carry ? 0 : reply.ax;
}

void FileSeek(ProgramState& s, std::uint16_t handle, std::int32_t position) {
  std::uint32_t reached = 0;
  s.file_error = s.p.dos.Seek(handle, kFromStart, position, reached).carry;
}

bool FileReadByte(ProgramState& s, std::uint16_t handle, std::uint8_t& byte) {
  std::uint8_t transferred = byte;
  DosReply reply = s.p.dos.Read(handle, &transferred, 1);
  s.file_error = reply.carry;
  // At the end of the file DOS reports success with a count of 0: the result is false but
  // file_error stays false too.
  if (reply.carry || reply.ax != 1) return false;
  byte = transferred;
  return true;
}

void FileClose(ProgramState& s, std::uint16_t handle) {
  s.file_error = s.p.dos.Close(handle).carry;
}

bool ReadFileByteAt(ProgramState& s, std::uint16_t handle, std::int32_t position,
                    std::uint8_t& byte) {
  FileSeek(s, handle, position);
  // Without this stop the read would overwrite file_error and take a byte from the wrong position.
  if (s.file_error) return false;
  return FileReadByte(s, handle, byte);
}

}  // namespace zub
