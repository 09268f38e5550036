// The removal of onehalf (entry 11), which overwrote ten short places of
// the program with pieces of its decoder: the program's first bytes and the
// ten pieces go back from the OneHalfRecord that the detector deciphered
// while scanning the same file, and the virus body is cut off.
#pragma once

#include "clean/removal_table.h"

namespace zub {

void RemoveOneHalf(RemovalFile& f);  // entry 11
RemovalVerdict CheckOneHalf(RemovalFile& f);

}  // namespace zub
