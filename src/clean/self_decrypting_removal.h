// The removal of predator (entry 22), whose copy of the replaced bytes
// lies in its encrypted body: the virus's own decoding step, read from the
// file, is interpreted by the StepDecryptor over the body's words, and the
// decoded bytes give the program's start or EXE entry and stack back.
#pragma once

#include "clean/removal_table.h"

namespace zub {

void RemovePredator(RemovalFile& f);  // entry 22
RemovalVerdict CheckPredator(RemovalFile& f);

}  // namespace zub
