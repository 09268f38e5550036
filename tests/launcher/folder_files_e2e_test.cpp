// Whole runs of the built zub over folder drives, for what the host's file
// system adds to DOS: names shaped like temporary files, a killed run's
// leftovers, owners and groups, hard links, sparse files and sizes past
// what DOS can describe.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/run_zub.h"
#include "support/image_builder.h"
#include "support/menu_keys.h"
#include "support/sample_builder.h"

namespace zub::test {
namespace {

namespace fs = std::filesystem;

// CLEAN, and a key for every message a find may show.
const std::string kCleanKeys = kClean + std::string(16, ' ');

// A run over dir/c as C: with its report; the report's text.
std::string RunWithReport(const std::string& dir, const std::string& keys,
                          const std::vector<std::string>& more = {}) {
  WriteFile(dir + "/keys.bin", keys);
  std::vector<std::string> args = {"--drive", "C:c", "--keys", "keys.bin", "--report", "report.txt",
                                   "--turbo"};
  args.insert(args.end(), more.begin(), more.end());
  ZubRun run = RunZub(args, dir);
  EXPECT_EQ(run.exit_code, 3) << run.err;
  return ReadFile(dir + "/report.txt");
}

std::string HostNote(const std::string& path) { return "  [" + fs::canonical(path).string() + "]"; }

bool Has(const std::string& report, const std::string& text) {
  return report.find(text) != std::string::npos;
}

// A user's file is scanned whatever its name; a killed run's leftover is
// removed only when it carries the mark only the program writes.
TEST(FolderFiles, FilesShapedLikeTemporaryOnesAreScannedOnlyMarkedLeftoversGo) {
  const std::string dir = FreshTestDir();
  fs::create_directories(dir + "/c");
  const std::string infected = AsText(InfectedProgram(2, SampleKind::kCom).bytes);
  const std::vector<std::string> users = {".~zub-image.X.COM", ".~zub123.4", ".~zub999999999.8"};
  for (const std::string& name : users) WriteFile(dir + "/c/" + name, infected);
  const std::string leftover = dir + "/c/.~zub999999999.7";
  WriteFile(leftover, infected);
  if (!MarkAsLeftover(leftover)) GTEST_SKIP() << "no extended attributes";
  const std::string report = RunWithReport(dir, kScan);
  for (const std::string& name : users) {
    EXPECT_TRUE(Has(report, HostNote(dir + "/c/" + name) + "\n")) << name << "\n" << report;
    EXPECT_EQ(ReadFile(dir + "/c/" + name), infected) << name;
  }
  EXPECT_TRUE(Has(report, "Number of virus found     3   ")) << report;
  EXPECT_FALSE(fs::exists(leftover));
}

// CLEAN keeps a cleaned file's owner, group and mode, leaves no temporary
// file, and leaves a file with other names as it is, saying why.
TEST(FolderFiles, CleanKeepsOwnerGroupAndModeAndLeavesFilesWithOtherNames) {
  const std::string dir = FreshTestDir();
  fs::create_directories(dir + "/c");
  const Sample sample = InfectedProgram(2, SampleKind::kCom);
  ASSERT_EQ(sample.removal, Removal::kRestores);
  const std::string owned = dir + "/c/owned.com";
  WriteFile(owned, AsText(sample.bytes));
  const bool root = geteuid() == 0;
  const uid_t owner = root ? 4321 : geteuid();
  const gid_t group = root ? 4322 : getegid();
  ASSERT_EQ(chown(owned.c_str(), owner, group), 0);
  ASSERT_EQ(chmod(owned.c_str(), 0654), 0);
  WriteFile(dir + "/c/linked.com", AsText(sample.bytes));
  fs::create_hard_link(dir + "/c/linked.com", dir + "/c/other.com");

  const std::string report = RunWithReport(dir, kCleanKeys);
  EXPECT_EQ(ReadFile(owned), AsText(sample.cleaned));
  struct stat st{};
  ASSERT_EQ(stat(owned.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, owner);
  EXPECT_EQ(st.st_gid, group);
  EXPECT_EQ(st.st_mode & 07777, 0654u);
  for (const char* name : {"LINKED.COM", "OTHER.COM"}) {
    EXPECT_TRUE(Has(report, "C:\\" + std::string(name)) &&
                Has(report.substr(report.find("C:\\" + std::string(name))),
                    "]\n    not removed: the file has other names\n"))
        << name << "\n" << report;
  }
  EXPECT_EQ(ReadFile(dir + "/c/linked.com"), AsText(sample.bytes));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir + "/c"), fs::directory_iterator()), 3);
}

// Sizes are unsigned 32-bit: a sparse file between 2 and 4 GiB is scanned
// and cleaned (in a copy that keeps its holes, its backup sparse too); a
// larger one is not scanned, and the report says why.
TEST(FolderFiles, FilesPastTwoGibAreCleanedPastFourAreReportedTooLarge) {
  const std::string dir = FreshTestDir();
  fs::create_directories(dir + "/c");
  const Sample sample = InfectedProgram(2, SampleKind::kCom);
  const std::string large = dir + "/c/large.com";
  const std::string huge = dir + "/c/huge.com";
  constexpr std::uintmax_t kLarge = std::uintmax_t{5} << 29;           // 2.5 GiB
  constexpr std::uintmax_t kHuge = (std::uintmax_t{9} << 29) + 1;      // 4.5 GiB
  for (const auto& [path, size] : {std::pair{large, kLarge}, std::pair{huge, kHuge}}) {
    WriteFile(path, AsText(sample.bytes));
    fs::resize_file(path, size);
  }
  fs::create_directories(dir + "/backup");
  const std::string report = RunWithReport(dir, kCleanKeys, {"--backup", "backup"});
  EXPECT_TRUE(Has(report, "C:\\LARGE.COM")) << report;
  EXPECT_TRUE(Has(report, HostNote(large) + "\n    removed\n")) << report;
  EXPECT_TRUE(Has(report, "not scanned (file too large for DOS): C:\\HUGE.COM" + HostNote(huge) +
                              "\n"))
      << report;
  std::ifstream in(large, std::ios::binary);
  std::string head(16, '\0');
  in.read(head.data(), 16);
  EXPECT_EQ(head, AsText(sample.cleaned).substr(0, 16));
  struct stat st{};
  ASSERT_EQ(stat(large.c_str(), &st), 0);
  EXPECT_LT(static_cast<std::uintmax_t>(st.st_size), kLarge);
  EXPECT_LT(st.st_blocks * 512, 1 << 20);  // still sparse
  EXPECT_EQ(fs::file_size(huge), kHuge);
  const std::string backup = dir + "/backup/C/LARGE.COM";
  ASSERT_EQ(stat(backup.c_str(), &st), 0);
  EXPECT_EQ(static_cast<std::uintmax_t>(st.st_size), kLarge);
  EXPECT_LT(st.st_blocks * 512, 1 << 20);
  std::ifstream kept(backup, std::ios::binary);
  std::string kept_head(sample.bytes.size(), '\0');
  kept.read(kept_head.data(), static_cast<std::streamsize>(kept_head.size()));
  EXPECT_EQ(kept_head, AsText(sample.bytes));
}

}  // namespace
}  // namespace zub::test
