// The removals of the viruses that keep the replaced bytes encoded (entries
// 1, 9, 10, 12, 23, 24 and 25): each decodes the copy with the virus's own
// rule, writes it back and cuts the file to its old length. Each has its
// check beside it.
#pragma once

#include "clean/removal_table.h"

namespace zub {

void RemoveKhobar(RemovalFile& f);  // entry 1
RemovalVerdict CheckKhobar(RemovalFile& f);
void RemoveGravity(RemovalFile& f);  // entry 9
RemovalVerdict CheckGravity(RemovalFile& f);
void RemoveDiehard2(RemovalFile& f);  // entry 10
RemovalVerdict CheckDiehard2(RemovalFile& f);
void RemoveDramolek(RemovalFile& f);  // entry 12
RemovalVerdict CheckDramolek(RemovalFile& f);
void RemoveJunkie(RemovalFile& f);  // entry 23
RemovalVerdict CheckJunkie(RemovalFile& f);
void RemoveUnskip(RemovalFile& f);  // entry 24
RemovalVerdict CheckUnskip(RemovalFile& f);
void RemoveInferno(RemovalFile& f);  // entry 25
RemovalVerdict CheckInferno(RemovalFile& f);

}  // namespace zub
