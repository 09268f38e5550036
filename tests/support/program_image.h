// The built zub as the loader maps it, for tests that look for bytes in
// the program's own image (signature patterns must never stand there whole).
#pragma once

#include <cstdint>
#include <vector>

#include "support/sample_builder.h"

namespace zub::test {

Bytes ReadBinary();

struct Section {
  std::size_t offset = 0;  // in the file
  std::size_t size = 0;
  std::uint64_t address = 0;  // where the loader maps it
};
using Sections = std::vector<Section>;

// The sections of the program image: every_loaded = all that the loader
// maps (code, constants, variables and the toolchain's tables), else only
// those that hold the program's constants and variables (.rodata, .data,
// .data.rel.ro and the like), leaving out the loader's and unwinder's
// tables, which are made of addresses and exist in no DOS build. Debugging
// information is no part of the image either way.
Sections ImageSections(const Bytes& image, bool every_loaded);

bool InSomeSection(const Bytes& image, const Sections& sections, const Bytes& pattern);
// The pattern as the program's own data, the words that hold addresses of
// the image (whose bytes can spell a short pattern by chance) left out.
bool InProgramData(const Bytes& image, const Sections& data, const Sections& loaded,
                   const Bytes& pattern);

}  // namespace zub::test
