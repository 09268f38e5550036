// The two walks of a scan run below the current directory, and the progress
// display.
#pragma once

#include "platform/pstring.h"
#include "kit/state.h"

namespace zub {

// Pre-pass: adds the files below the current directory to FilesTotal.
void CountTree(ProgramState& s, const PString& pattern);
// Hands every file below the current directory to ScanFile.
void ScanTree(ProgramState& s, const PString& pattern);
void ShowProgress(ProgramState& s);

}  // namespace zub
