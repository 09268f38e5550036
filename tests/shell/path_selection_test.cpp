#include "shell/path_selection.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/host/cp437.h"
#include "kit/line_store.h"
#include "support/image_builder.h"
#include "support/machine_harness.h"
#include "support/sample_builder.h"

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
    std::vector<std::string> lines = h.StoredLines(block);
    for (std::size_t n = 0; n < lines.size(); ++n) {
      std::string& line = lines[n];
      EXPECT_TRUE(line.size() == 76 || n == 0) << "line " << n + 1 << " padded to 76";
      while (!line.empty() && line.back() == ' ') line.pop_back();
    }
    return lines;
  }
  // The tree lines as UTF-8.
  std::vector<std::string> TreeLines() {
    std::vector<std::string> shown;
    for (const std::string& line : Lines(h.state().result_log)) {
      std::string utf8;
      for (char c : line) utf8 += host::Cp437ToUtf8(static_cast<std::uint8_t>(c));
      shown.push_back(utf8);
    }
    return shown;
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
  EXPECT_EQ(run.TreeLines(), tree);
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

// Nested directories of eight-character names: the seventh level has a
// full path of 65 characters; DOS enters directories whose path (without
// the drive) has at most 64 characters, so the eighth level cannot be
// entered.
std::filesystem::path MakeLevels(const std::filesystem::path& root, int levels) {
  std::filesystem::path path = root;
  for (int level = 1; level <= levels; ++level) path /= "LEVEL00" + std::to_string(level);
  std::filesystem::create_directories(path);
  return path;
}

TEST(SelectPathTest, DirectoryThatCannotBeEnteredKeepsItsLineButNotItsSubdirectories) {
  MachineSetup setup;
  setup.drives = {FolderDrive('C')};
  const std::filesystem::path root = setup.drives[0].source;
  std::filesystem::create_directories(MakeLevels(root, 8) / "CHILD");
  std::filesystem::create_directories(MakeLevels(root, 7) / "ZZ");
  PathRun run({}, setup);
  ASSERT_EQ(run.exit_code, kScriptUsedUp);  // waiting in the list
  std::vector<std::string> tree = {"C:\\"};
  for (int level = 1; level <= 7; ++level) {
    tree.push_back(Glyphs(" ", 2 * (level - 1)) + "└─LEVEL00" + std::to_string(level));
  }
  // LEVEL008 cannot be entered: CHILD is left out and ZZ keeps its depth.
  tree.push_back(Glyphs(" ", 14) + "├─LEVEL008");
  tree.push_back(Glyphs(" ", 14) + "└─ZZ");
  EXPECT_EQ(run.TreeLines(), tree);
  EXPECT_EQ(run.Lines(run.h.state().path_table).back(),
            "C:\\LEVEL001\\LEVEL002\\LEVEL003\\LEVEL004\\LEVEL005\\LEVEL006\\LEVEL007\\ZZ");
  EXPECT_EQ(run.h.CurrentDirectory(), "C:\\");
}

TEST(SelectPathTest, DirectoriesPast850OverwriteTheLastLine) {
  MachineSetup setup;
  setup.drives = {FolderDrive('C')};
  const std::filesystem::path root = setup.drives[0].source;
  constexpr int kDirectories = 860;
  for (int d = 0; d < kDirectories; ++d) {
    std::string name = std::to_string(d);
    std::filesystem::create_directory(root / ("D" + std::string(3 - name.size(), '0') + name));
  }
  PathRun run({}, setup);  // a folder drive lists D000 to D859 in name order
  ASSERT_EQ(run.exit_code, kScriptUsedUp);
  ASSERT_EQ(run.h.state().counters.found, 851);
  const std::vector<std::string> tree = run.TreeLines();
  const std::vector<std::string> paths = run.Lines(run.h.state().path_table);
  EXPECT_EQ(tree[849], "├─D848");
  EXPECT_EQ(tree[850], "└─D859") << "the last directory read";
  EXPECT_EQ(paths[850], "C:\\D859");
}

// SELECT PATH, the seventh level (a full path of 65 characters), SCAN: the
// StartPath is cut to 64 characters, which name no directory, so the run
// scans from the root.
TEST(SelectPathTest, ChosenPathLongerThan64CharactersIsCutAndTheRunStartsAtTheRoot) {
  MachineSetup setup;
  setup.drives = {FolderDrive('C')};
  const std::filesystem::path root = setup.drives[0].source;
  const std::filesystem::path deep = MakeLevels(root, 7);
  const Bytes infected = InfectedProgram(5, SampleKind::kCom).bytes;
  WriteHostFile((root / "ROOT.COM").string(), infected);
  WriteHostFile((deep / "DEEP.COM").string(), infected);
  MachineHarness h(
      Script({kDownKey, kEnterKey, Repeat(kDownKey, 7), kEnterKey, kDownKey, kDownKey, kEnterKey}),
      setup);
  ASSERT_EQ(h.RunProgram(), kScriptUsedUp);  // in the result list
  const std::string full =
      "C:\\LEVEL001\\LEVEL002\\LEVEL003\\LEVEL004\\LEVEL005\\LEVEL006\\LEVEL007";
  ASSERT_EQ(full.size(), 65u);
  EXPECT_EQ(AsString(h.state().start_path), full.substr(0, 64));
  EXPECT_EQ(h.CurrentDirectory(), "C:\\") << "the run fell back to the root";
  // Result lines from the root, in name order: the deep file (its line cut
  // at column 67), then the one that only a walk from the root reaches.
  const std::vector<std::string> lines = h.ResultLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(0, 67), (full + "\\DEEP.COM").substr(0, 67));
  EXPECT_TRUE(lines[1].starts_with("C:\\ROOT.COM ")) << lines[1];
  EXPECT_EQ(h.Text(25, 23, 27), "Number of virus found     2");
}

}  // namespace
}  // namespace zub::test
