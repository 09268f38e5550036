// The 8.3 names of a folder of arbitrary host names (split at NUL and
// slash bytes, as a folder can hold no others): every name gets a valid
// 8.3 name, no two the same.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_machine.h"
#include "platform/host/alias83.h"
#include "platform/host/dos_names.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zub;
  std::set<std::string> unique;
  std::string name;
  auto take = [&] {
    if (!name.empty() && name != "." && name != "..") unique.insert(name);
    name.clear();
  };
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0 || data[i] == '/') {
      take();
    } else {
      name.push_back(static_cast<char>(data[i]));
    }
  }
  take();
  const std::vector<std::string> names(unique.begin(), unique.end());
  const std::vector<std::string> dos = host::DosNamesFor(names);
  if (dos.size() != names.size()) fuzz::Fail("a name without its DOS name");
  std::set<std::string> given;
  for (const std::string& d : dos) {
    if (!host::IsValid83(d)) fuzz::Fail("a DOS name that is not 8.3");
    if (!given.insert(d).second) fuzz::Fail("two host names with one DOS name");
  }
  return 0;
}
