// One host folder of arbitrary entries read as a folder drive lists it:
// names split at NUL and slash bytes, a name's first byte choosing what it
// is (1: a folder, 2: a link out of the drive, 3: a link to the entry
// before it, else a file). Every entry shown has a valid 8.3 name of its
// own that leads back to it, and nothing outside the folder is shown.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/fuzz_machine.h"
#include "platform/host/dos_names.h"
#include "platform/host/folder_listing.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMostEntries = 48;

void MakeEntry(const fs::path& folder, const std::string& name, const std::string& before) {
  std::error_code error;
  const fs::path at = folder / name.substr(1);
  switch (name[0]) {
    case 1:
      fs::create_directory(at, error);
      break;
    case 2:
      fs::create_symlink("../outside", at, error);
      break;
    case 3:
      if (!before.empty()) fs::create_symlink(before, at, error);
      break;
    default: {
      const int fd = open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd >= 0) close(fd);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zub;
  static const fs::path base = fuzz::ScratchPath("listing");
  const fs::path folder = base / "c";
  std::error_code error;
  fs::remove_all(base, error);
  fs::create_directories(folder);
  fs::create_directories(base / "outside" / "SECRET");
  std::vector<std::string> names(1);
  for (std::size_t i = 0; i < size && names.size() <= kMostEntries; ++i) {
    if (data[i] == 0 || data[i] == '/') {
      names.emplace_back();
    } else {
      names.back().push_back(static_cast<char>(data[i]));
    }
  }
  std::string before;
  for (const std::string& name : names) {
    if (name.size() < 2 || name.size() > 200) continue;
    const std::string host = name.substr(1);
    if (host == "." || host == "..") continue;
    MakeEntry(folder, name, before);
    before = host;
  }
  const std::string real = host::RealPath(folder.string());
  const host::FolderRoot root(real);
  host::AttributeMemory memory;
  const host::ListingContext context{real, &root, true, &memory};
  host::FolderListing listing;
  listing.real = real;
  listing.chain = host::FolderChain::Below(nullptr, real);
  if (host::ReadFolderListing(context, listing) != 0) fuzz::Fail("the folder could not be read");
  std::set<std::string> shown;
  for (const host::FolderItem& item : listing.items) {
    const std::string& dos = item.entry.name;
    if (!host::IsValid83(dos)) fuzz::Fail("a DOS name that is not 8.3");
    if (!shown.insert(dos).second) fuzz::Fail("two entries with one DOS name");
    if (listing.Named(dos) != &item) fuzz::Fail("a DOS name that does not lead back");
    if (!item.link_target.empty() && item.link_target.rfind(real + "/", 0) != 0) {
      fuzz::Fail("an entry outside the folder");
    }
  }
  return 0;
}
