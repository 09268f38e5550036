// The removals of the viruses that change the layout of the file: jombis
// (entry 14) put itself in front of the program, june12's COM form (entry
// 20) an 11-byte stub, win.tpvo (entry 28) moved a new-format header down
// and added a segment. Each moves bytes back where they belong and cuts
// the file; each has its check beside it.
#pragma once

#include "clean/removal_table.h"

namespace zub {

void RemoveJombis(RemovalFile& f);  // entry 14
RemovalVerdict CheckJombis(RemovalFile& f);
void RemoveJune12Com(RemovalFile& f);  // entry 20
RemovalVerdict CheckJune12Com(RemovalFile& f);
void RemoveWinTpvo(RemovalFile& f);  // entry 28
RemovalVerdict CheckWinTpvo(RemovalFile& f);

}  // namespace zub
