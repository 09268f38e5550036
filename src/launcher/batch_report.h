// The batch report: each unit's records as text lines or JSON Lines, one
// record a line, every line beginning with the PATH the unit came from so
// that the reports of several shards merge by a stable sort on it.
#pragma once

#include <string>

#include "launcher/batch_options.h"
#include "launcher/batch_records.h"

namespace zub::launcher {

// The lines of one unit, each ending in a line end.
std::string FormatUnit(const UnitReport& unit, BatchOptions::Format format);

}  // namespace zub::launcher
