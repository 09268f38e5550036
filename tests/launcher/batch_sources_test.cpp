// The search for disk images and archives below a folder: what it finds by
// extension and by content, what it leaves out (small files of other
// extensions, links, pipes, directories out of reach), and the paths it
// gives.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/batch_sources.h"
#include "launcher/run_zub.h"

namespace zub::test {
namespace {

namespace fs = std::filesystem;
using launcher::ContainersBelow;

// A floppy's first sector as the search knows one by content, and zeros
// up to bytes.
std::string BootSectorFile(std::size_t bytes) {
  std::string file(bytes, '\0');
  file[0] = '\xEB';
  file[13] = 1;
  file.replace(54, 3, "FAT");
  file[510] = '\x55';
  file[511] = '\xAA';
  return file;
}

constexpr std::size_t kFloppyBytes = 360 * 1024;

// below/: images and archives deep and shallow, by extension and by
// content, beside what is none or must not be followed; outside/ holds an
// image reached only through links.
std::string MakeTree() {
  const std::string dir = FreshTestDir();
  const std::string below = dir + "/below";
  fs::create_directories(below + "/a/b/c");
  fs::create_directories(below + "/empty");
  fs::create_directories(dir + "/outside");
  WriteFile(below + "/a/b/c/deep.img", BootSectorFile(kFloppyBytes));
  WriteFile(below + "/a/DISKCOPY", BootSectorFile(kFloppyBytes));     // by content
  WriteFile(below + "/a/small", BootSectorFile(4096));               // too small to look into
  WriteFile(below + "/a/zeros.bin", std::string(kFloppyBytes, '\0'));  // large, but none
  WriteFile(below + "/a/README.TXT", "nothing\n");
  WriteFile(below + "/SOFT.ZIP", "PK\x03\x04");  // by its extension, whatever its size
  WriteFile(below + "/a/b/empty.imd", "");
  WriteFile(dir + "/outside/o.img", BootSectorFile(kFloppyBytes));
  fs::create_directory_symlink("../outside", below + "/a/linked");
  fs::create_symlink("../../outside/o.img", below + "/a/b/link.img");
  EXPECT_EQ(mkfifo((below + "/a/pipe.img").c_str(), 0600), 0);
  return dir;
}

TEST(ContainersBelow, FindsImagesAndArchivesByExtensionAndContentWithoutFollowingLinks) {
  const std::string dir = MakeTree();
  struct Case {
    std::string folder;
    bool images_only;
    std::vector<std::string> found;
  };
  const std::string below = dir + "/below";
  const Case cases[] = {
      {below, false,
       {below + "/SOFT.ZIP", below + "/a/DISKCOPY", below + "/a/b/c/deep.img",
        below + "/a/b/empty.imd"}},
      {below + "/", false,
       {below + "/SOFT.ZIP", below + "/a/DISKCOPY", below + "/a/b/c/deep.img",
        below + "/a/b/empty.imd"}},
      {below, true, {below + "/a/DISKCOPY", below + "/a/b/c/deep.img", below + "/a/b/empty.imd"}},
      {below + "/a/b", false, {below + "/a/b/c/deep.img", below + "/a/b/empty.imd"}},
      {below + "/empty", false, {}},
      {dir + "/absent", false, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ContainersBelow(c.folder, c.images_only), c.found)
        << c.folder << (c.images_only ? " (images only)" : "");
  }
}

// As a user whom the permissions bind: a folder that may be listed but not
// searched and one that may not even be listed are left out, the rest is
// still searched. The batch scans what the search found, so its report
// shows it.
TEST(ContainersBelow, LeavesOutWhatTheUserCannotReach) {
  const std::string dir = FreshTestDir();
  fs::create_directories(dir + "/coll/unlisted");
  fs::create_directories(dir + "/coll/unsearched");
  fs::create_directories(dir + "/coll/open");
  for (const char* folder : {"unlisted", "unsearched", "open"}) {
    WriteFile(dir + "/coll/" + folder + "/disk.img", BootSectorFile(kFloppyBytes));
  }
  fs::permissions(dir, fs::perms::all);
  fs::permissions(dir + "/coll", fs::perms::all);
  fs::permissions(dir + "/coll/open", fs::perms::all);
  fs::permissions(dir + "/coll/open/disk.img", fs::perms::all);
  fs::permissions(dir + "/coll/unlisted", fs::perms::none);
  fs::permissions(dir + "/coll/unsearched", fs::perms::owner_read | fs::perms::group_read |
                                                fs::perms::others_read);
  const ZubRun run =
      RunZub({"--batch", "scan", "--report-format", "jsonl", "coll"}, dir, Privilege::kUnprivileged);
  fs::permissions(dir + "/coll/unlisted", fs::perms::owner_all);
  fs::permissions(dir + "/coll/unsearched", fs::perms::owner_all);
  std::set<std::string> sources;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    sources.insert(nlohmann::json::parse(line)["source"].get<std::string>());
  }
  EXPECT_EQ(sources, (std::set<std::string>{"coll", "coll/open/disk.img"})) << run.out << run.err;
}

}  // namespace
}  // namespace zub::test
