// The removal procedures by entry number of the file signature table: one
// row per entry, in entry order, beside the signature table's own rows.
//
// A row holds the entry, its procedure and its check: what the procedure
// needs of the file before it writes the first byte (every offset it reads
// or writes, the new length), decided on the file as the engine opened it.
// A procedure runs only after its check said kGo, so it never stops half
// way for a file too short for it.
#pragma once

#include <cstdint>

#include "clean/removal_file.h"

namespace zub {

using RemovalProcedure = void (*)(RemovalFile& f);
using RemovalCheck = RemovalVerdict (*)(RemovalFile& f);

// Where a removal makes its change, and so who tells whether it made one.
enum class RemovalTarget : std::uint8_t {
  kFile,            // the file's bytes: cleaned only when the file changed
  kDirectoryEntry,  // the file's directory entry: the procedure tells
};

struct RemovalRow {
  std::int16_t entry;
  RemovalProcedure procedure;
  RemovalCheck check;
  RemovalTarget target = RemovalTarget::kFile;
};

// The row of entry 1..28; null for any other number.
const RemovalRow* RemovalFor(std::int16_t entry);

}  // namespace zub
