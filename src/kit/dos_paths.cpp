#include "kit/dos_paths.h"

namespace zub {

PString FullCurrentDirectory(ProgramState& s) {
  PString path;
  s.p.dos.GetCurrentDirectory(0, path);
  PString full;
  full.Append(static_cast<char>('A' + s.p.dos.CurrentDrive())).Append(":\\").Append(path);
  return full;
}

void ChangeToParentDirectory(ProgramState& s) {
  if (s.p.dos.ChangeDirectory("..").carry) {
    s.p.dos.StopOnIoError("cannot change back to the parent directory");
  }
}

bool IsSubdirectory(const SearchRecord& entry) {
  if ((entry.attribute & dos_attr::kDirectory) == 0) return false;
  const PString name(entry.name);
  return !(name == PString(".") || name == PString(".."));
}

PString WithTrailingBackslash(const PString& path) {
  PString result = path;
  if (result.Last() != '\\') result.Append('\\');
  return result;
}

PString WithoutTrailingBlanks(const PString& path) {
  std::uint8_t length = path.Length();
  while (length > 0 && path[static_cast<std::uint8_t>(length - 1)] == ' ') --length;
  return path.Sub(0, length);
}

}  // namespace zub
