// Directory paths in the full form the program shows and keeps: drive
// letter, colon and backslash at the front ("C:\", "C:\DOS\UTIL").
#pragma once

#include "platform/dos.h"
#include "platform/pstring.h"
#include "kit/state.h"

namespace zub {

// The current directory of the current drive in full form.
PathString FullCurrentDirectory(ProgramState& s);
// Changes to ".."; a walk cannot go on without it, so a failure stops the
// program with an I/O error report.
void ChangeToParentDirectory(ProgramState& s);
// True for a directory entry other than "." and ".." (a label, whatever
// its other bits, is none).
bool IsSubdirectory(const SearchRecord& entry);
// Changes into the subdirectory name of the current directory; false when
// DOS refuses, or when the directory's first cluster is one of a directory
// the walk is in already (a crafted entry leading back up the tree): the
// walk then stays where it was. The walks call it at every level: the name
// DOS takes is built in this frame, not in theirs. ChangeToParentDirectory
// undoes it.
bool EnterSubdirectory(ProgramState& s, const NameString& name);
// Find first with "*.*" and the attribute mask in the current directory,
// the pattern likewise built in this frame.
DosReply FindFirstEntry(ProgramState& s, std::uint8_t attributes, SearchRecord& entry);

// path followed by a backslash unless it already ends with one.
PathString WithTrailingBackslash(const PathString& path);
// path without the blanks at its end (stored lines are padded with them).
PathString WithoutTrailingBlanks(const PathString& path);

}  // namespace zub
