// Directory paths in the full form the program shows and keeps: drive
// letter, colon and backslash at the front ("C:\", "C:\DOS\UTIL").
#pragma once

#include "platform/dos.h"
#include "platform/pstring.h"
#include "kit/state.h"

namespace zub {

// The current directory of the current drive in full form.
PString FullCurrentDirectory(ProgramState& s);
// Changes to ".."; a walk cannot go on without it, so a failure stops the
// program with an I/O error report.
void ChangeToParentDirectory(ProgramState& s);
// True for a directory entry other than "." and "..".
bool IsSubdirectory(const SearchRecord& entry);

// path followed by a backslash unless it already ends with one.
PString WithTrailingBackslash(const PString& path);
// path without the blanks at its end (stored lines are padded with them).
PString WithoutTrailingBlanks(const PString& path);

}  // namespace zub
