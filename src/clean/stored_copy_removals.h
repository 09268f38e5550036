// The removals of the viruses that keep an unaltered copy of the bytes they
// replaced (entries 2, 3, 4, 5, 6, 7, 13, 16, 17, 19, 21 and 27): each puts
// the copy back, rewrites the EXE size fields where the copy lacks them and
// cuts the virus body off. Each has its check beside it.
#pragma once

#include "clean/removal_table.h"

namespace zub {

void RemoveKeypress(RemovalFile& f);  // entry 2
RemovalVerdict CheckKeypress(RemovalFile& f);
void RemoveEddie(RemovalFile& f);  // entry 3
RemovalVerdict CheckEddie(RemovalFile& f);
void RemoveBosh(RemovalFile& f);  // entry 4
RemovalVerdict CheckBosh(RemovalFile& f);
void RemoveGumnam(RemovalFile& f);  // entry 5
RemovalVerdict CheckGumnam(RemovalFile& f);
void RemoveBfd(RemovalFile& f);  // entry 6
RemovalVerdict CheckBfd(RemovalFile& f);
void RemoveTesqual(RemovalFile& f);  // entry 7
RemovalVerdict CheckTesqual(RemovalFile& f);
void RemoveFeist(RemovalFile& f);  // entry 13
RemovalVerdict CheckFeist(RemovalFile& f);
void RemoveBarrotes(RemovalFile& f);  // entry 16
RemovalVerdict CheckBarrotes(RemovalFile& f);
void RemoveNatas(RemovalFile& f);  // entry 17
RemovalVerdict CheckNatas(RemovalFile& f);
void RemoveJune12Exe(RemovalFile& f);  // entry 19
RemovalVerdict CheckJune12Exe(RemovalFile& f);
void RemoveWhisper(RemovalFile& f);  // entry 21
RemovalVerdict CheckWhisper(RemovalFile& f);
void RemoveTpvo(RemovalFile& f);  // entry 27
RemovalVerdict CheckTpvo(RemovalFile& f);

}  // namespace zub
