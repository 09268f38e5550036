#include "shell/path_selection.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "shell/line_store.h"
#include "platform/host/cp437.h"
#include "support/image_builder.h"
#include "support/machine_harness.h"

namespace zub::test {
namespace {

struct PathRun {
  PathRun(Keys keys, MachineSetup setup, const std::function<void(ProgramState&)>& prepare = {})
      : h(std::move(keys), std::move(setup)) {
    exit_code = h.Run([&](ProgramState& s) {
      if (prepare) prepare(s);
      s.p.dos.ChangeDirectory("\\");
      s.tree_depth = 0;
      SelectPath(s);
    });
  }
  // Lines 1..found of a block, trailing blanks removed.
  std::vector<std::string> Lines(FarBlock* block) {
    std::vector<std::string> lines;
    for (std::int16_t n = 1; n <= h.state().counters.found; ++n) {
      std::string line = AsString(ReadStoredLine(*block, n));
      EXPECT_TRUE(line.size() == 76 || n == 1) << "line " << n << " padded to 76";
      while (!line.empty() && line.back() == ' ') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }
  MachineHarness h;
  int exit_code = 0;
};

// The example tree on a FAT diskette, whose directories list in the order
// they were made: DOS, WIN (with SYSTEM and TEMP), UTIL.
TEST(SelectPathTest, TreeLinesFollowTheDirectoryOrderDepthFirst) {
  if (!HaveImageTools()) GTEST_SKIP() << "no mtools";
  const TestImage image = MakeFloppy(ScratchDirectory() + "/tree.img", 1440, "TREE");
  for (const char* dir : {"DOS", "WIN", "WIN/SYSTEM", "WIN/TEMP", "UTIL"}) image.AddDirectory(dir);
  MachineSetup setup;
  setup.drives = {host::DriveMount{'A', image.path}};
  PathRun run(Script({kDownKey, kDownKey, kEnterKey}), setup);
  ASSERT_EQ(run.exit_code, 0);
  const std::vector<std::string> tree = {
      "A:\\", "├─DOS", "├─WIN", "│ ├─SYSTEM", "│ └─TEMP", "└─UTIL"};
  std::vector<std::string> shown;
  for (const std::string& line : run.Lines(run.h.state().result_log)) {
    std::string utf8;
    for (char c : line) utf8 += host::Cp437ToUtf8(static_cast<std::uint8_t>(c));
    shown.push_back(utf8);
  }
  EXPECT_EQ(shown, tree);
  EXPECT_EQ(run.Lines(run.h.state().path_table),
            (std::vector<std::string>{"A:\\", "A:\\DOS", "A:\\WIN", "A:\\WIN\\SYSTEM",
                                      "A:\\WIN\\TEMP", "A:\\UTIL"}));
  EXPECT_EQ(AsString(run.h.state().start_path), "A:\\WIN" + std::string(58, ' '));
  EXPECT_EQ(run.h.state().selected_index, 3);
  EXPECT_EQ(run.h.CurrentDirectory(), "A:\\");
}

TEST(SelectPathTest, DriveWithoutSubdirectoriesOffersTheRoot) {
  PathRun run(kEscKey, MachineSetup{});
  EXPECT_EQ(run.h.state().counters.found, 1);
  EXPECT_EQ(AsString(run.h.state().start_path), "C:\\");
}

// A folder drive lists a directory's entries in the byte order of their
// DOS names: A1, B2, C3 here. B2 carries the system attribute, which the
// search for later siblings does not return.
TEST(SelectPathTest, SystemDirectoryIsDrawnAsLastOfItsLevel) {
  MachineSetup setup;
  setup.drives = {FolderDrive('C')};
  const std::filesystem::path root = setup.drives[0].source;
  for (const char* dir : {"A1", "B2/X", "C3"}) std::filesystem::create_directories(root / dir);
  PathRun run({}, setup, [](ProgramState& s) {
    ASSERT_FALSE(s.p.dos.SetAttributes("C:\\B2", dos_attr::kSystem).carry);
  });
  ASSERT_EQ(run.exit_code, kScriptUsedUp);  // waiting in the list
  std::vector<std::string> shown;
  for (std::uint8_t y = 9; y <= 13; ++y) shown.push_back(run.h.Text(2, y, 6));
  EXPECT_EQ(shown, (std::vector<std::string>{"C:\\   ", "├─A1  ", "└─B2  ", "  └─X ", "└─C3  "}));
  EXPECT_EQ(run.h.Row(21), "      C:\\C3") << "the last directory read";
  EXPECT_TRUE(run.h.AllBlankOn(1, 23, 70, 23, 3)) << "\"reading directory\" erased";
}

}  // namespace
}  // namespace zub::test
