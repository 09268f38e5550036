// Path selection: the directory tree of the current drive in the list
// viewer; the chosen directory becomes the StartPath.
#pragma once

#include "platform/pstring.h"
#include "kit/state.h"

namespace zub {

// Expects the root of the current drive as the current directory and
// TreeDepth 0; leaves the root current again.
void SelectPath(ProgramState& s);
// Adds the subdirectories below the current directory, depth first, to the
// ResultLog (tree lines) and the PathTable (full paths).
void CollectDirectories(ProgramState& s);
// True when a further subdirectory follows name in the current directory.
bool HasLaterSibling(ProgramState& s, const NameString& name);

}  // namespace zub
