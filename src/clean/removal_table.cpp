#include "clean/removal_table.h"

#include "clean/directory_entry_repair.h"
#include "clean/encoded_copy_removals.h"
#include "clean/scattered_piece_removal.h"
#include "clean/self_decrypting_removal.h"
#include "clean/stored_copy_removals.h"
#include "clean/structural_removals.h"

namespace zub {
namespace {

// Entries 15 and 18: the virus's own removal is the file's deletion.
void DeleteInfectedFile(RemovalFile& f) { DeleteRemovalFile(f); }
RemovalVerdict CheckNothing(RemovalFile&) { return RemovalVerdict::kGo; }

// Entry 8: the virus lives in the directory, not in the file, which is
// opened and closed unchanged.
void RemoveNothing(RemovalFile&) {}
RemovalVerdict CheckDirII(RemovalFile&) { return RemovalVerdict::kNothingToChange; }

constexpr RemovalRow kRemovalTable[] = {
    {1, RemoveKhobar, CheckKhobar},
    {2, RemoveKeypress, CheckKeypress},
    {3, RemoveEddie, CheckEddie},
    {4, RemoveBosh, CheckBosh},
    {5, RemoveGumnam, CheckGumnam},
    {6, RemoveBfd, CheckBfd},
    {7, RemoveTesqual, CheckTesqual},
    {8, RemoveNothing, CheckDirII},
    {9, RemoveGravity, CheckGravity},
    {10, RemoveDiehard2, CheckDiehard2},
    {11, RemoveOneHalf, CheckOneHalf},
    {12, RemoveDramolek, CheckDramolek},
    {13, RemoveFeist, CheckFeist},
    {14, RemoveJombis, CheckJombis},
    {15, DeleteInfectedFile, CheckNothing},
    {16, RemoveBarrotes, CheckBarrotes},
    {17, RemoveNatas, CheckNatas},
    {18, DeleteInfectedFile, CheckNothing},
    {19, RemoveJune12Exe, CheckJune12Exe},
    {20, RemoveJune12Com, CheckJune12Com},
    {21, RemoveWhisper, CheckWhisper},
    {22, RemovePredator, CheckPredator},
    {23, RemoveJunkie, CheckJunkie},
    {24, RemoveUnskip, CheckUnskip},
    {25, RemoveInferno, CheckInferno},
    {26, RemoveByway, CheckByway, RemovalTarget::kDirectoryEntry},
    {27, RemoveTpvo, CheckTpvo},
    {28, RemoveWinTpvo, CheckWinTpvo},
};

constexpr std::int16_t kRows = static_cast<std::int16_t>(sizeof kRemovalTable / sizeof kRemovalTable[0]);

consteval bool RowsInEntryOrder() {
  for (std::int16_t i = 0; i < kRows; ++i) {
    if (kRemovalTable[i].entry != i + 1) return false;
  }
  return true;
}
// Every row has its procedure and its check: the round trip of every
// entry runs them all. (Function addresses are no constants under the
// sanitizers, so they are not checked here.)
static_assert(kRows == 28 && RowsInEntryOrder(), "one row per entry, in entry order");

}  // namespace

const RemovalRow* RemovalFor(std::int16_t entry) {
  return entry >= 1 && entry <= kRows ? &kRemovalTable[entry - 1] : nullptr;
}

}  // namespace zub
