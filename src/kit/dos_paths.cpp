/*
 * Lists, enters and leaves directories through the DOS current directory, so a successful
 * EnterSubdirectory has to be paired with ChangeToParentDirectory, and adjusts the ends of path
 * strings.
 */
#include "kit/dos_paths.h"

namespace zub {

PathString FullCurrentDirectory(ProgramState& s) {
  PString path;
  s.p.dos.GetCurrentDirectory(0, path);
  PathString full;
  // DOS returns the path without drive or leading backslash: drive 2 with DOS gives C:\DOS.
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
  const char* name = entry.name;
  // Descending into these two would revisit the same directory or climb to its parent.
  const bool dot = name[0] == '.' && name[1] == '\0';
  const bool dot_dot = name[0] == '.' && name[1] == '.' && name[2] == '\0';
  return !(dot || dot_dot);
}

[[gnu::noinline]] bool EnterSubdirectory(ProgramState& s, const NameString& name) {
  return !s.p.dos.ChangeDirectory(name).carry;
}

[[gnu::noinline]] DosReply FindFirstEntry(ProgramState& s, std::uint8_t attributes,
                                          SearchRecord& entry) {
  return s.p.dos.FindFirst("*.*", attributes, entry);
}

PathString WithTrailingBackslash(const PathString& path) {
  PathString result = path;
  if (result.Last() != '\\') result.Append('\\');
  return result;
}

// An all-blank path comes back empty.
PathString WithoutTrailingBlanks(const PathString& path) {
  std::uint8_t length = path.Length();
  while (length > 0 && path[static_cast<std::uint8_t>(length - 1)] == ' ') --length;
  return path.Sub(0, length);
}

}  // namespace zub
