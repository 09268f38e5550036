#include "scan/directory_walk.h"

namespace zub {

// The walks are being written; until then a run finds no files.
void CountTree(ProgramState&, const PString&) {}
void ScanTree(ProgramState&, const PString&) {}
void ShowProgress(ProgramState&) {}

}  // namespace zub
