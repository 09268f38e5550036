/*
 * Hands argument lists to ParseOptions and checks either the finished Options or the exact refusal
 * text. Parse supplies one fixed context, so the expected paths do not depend on the machine or
 * its user. Accepted input is checked field by field, with drives first flattened into one string
 * by DrivesOf. Refused input is checked as a whole message, without the "zub: " that the binary
 * puts before it.
 */
#include "launcher/options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace zub::launcher {
namespace {

// The first path is the source of drive C when no --drive is given; the second replaces a leading
// "~".
const ParseContext kContext{"/here", "/home/user"};

// The result holds Options on success and the message on refusal. Reading the wrong one with
// std::get throws, so a test must check which it holds or be sure of it.
std::variant<Options, std::string> Parse(const std::vector<std::string>& args) {
  return ParseOptions(args, kContext);
}

// A short picture of the drives: "C=/here" or "A=disk.img:ro", comma-separated.
std::string DrivesOf(const Options& options) {
  std::string out;
  // The text keeps the order of options.drives, so the cases also pin the sorting: E given before
  // A still comes out as "A=disk1.img:ro,E=/e".
  for (const host::DriveMount& d : options.drives) {
    if (!out.empty()) out += ",";
    out += std::string(1, d.letter) + "=" + d.source + (d.read_only ? ":ro" : "");
  }
  return out;
}

struct DriveCase {
  std::vector<std::string> args;
  std::string drives;
  std::string start;  // drive letter and directory
};

// Only the first colon splits letter from path, so "C:/a:b" maps "/a:b", and "~" counts only at
// the start, so "a~/b" stays. Without --start, these cases begin at the root of the lowest mapped
// letter. A start directory gains its leading backslash and has "/" turned into "\", but keeps its
// case: "C:games/old" becomes "\games\old".
TEST(LauncherOptions, DrivesAndStart) {
  const DriveCase cases[] = {
      {{}, "C=/here", "C:\\"},
      {{"--drive", "d:/data"}, "D=/data", "D:\\"},
      {{"--drive", "E:/e", "--drive", "A:disk1.img:ro"}, "A=disk1.img:ro,E=/e", "A:\\"},
      {{"--drive", "E:/e", "--drive", "C:/c"}, "C=/c,E=/e", "C:\\"},
      {{"--drive=C:~/dos/games"}, "C=/home/user/dos/games", "C:\\"},
      {{"--drive", "C:~"}, "C=/home/user", "C:\\"},
      {{"--drive", "C:a~/b"}, "C=a~/b", "C:\\"},
      {{"--drive", "C:/a:b"}, "C=/a:b", "C:\\"},
      {{"--drive", "C:/c", "--drive", "D:/d", "--start", "d:\\games\\old"}, "C=/c,D=/d",
       "D:\\games\\old"},
      {{"--start", "C:games/old"}, "C=/here", "C:\\games\\old"},
      {{"--start", "C:"}, "C=/here", "C:\\"},
  };
  for (const DriveCase& c : cases) {
    auto result = Parse(c.args);
    // The message after << is evaluated only when the check fails, so std::get<std::string> cannot
    // throw for an accepted case.
    ASSERT_TRUE(std::holds_alternative<Options>(result)) << std::get<std::string>(result);
    const Options& options = std::get<Options>(result);
    EXPECT_EQ(DrivesOf(options), c.drives) << c.args.size();
    EXPECT_EQ(std::string(1, options.start_drive) + ":" + options.start_directory, c.start);
  }
}

TEST(LauncherOptions, FilesMemoryAndFlags) {
  auto defaults = std::get<Options>(Parse({}));
  // 614400 bytes are 600 KiB.
  EXPECT_EQ(defaults.free_memory, 614400u);
  EXPECT_FALSE(defaults.turbo);
  EXPECT_TRUE(defaults.keys_file.empty() && defaults.screen_file.empty() &&
              defaults.sound_file.empty() && defaults.report_file.empty() &&
              defaults.backup_folder.empty());

  // Mixes "--screen=s.txt" with the two-argument form, as both spellings must give the same
  // result.
  auto options = std::get<Options>(Parse({"--keys", "k.bin", "--screen=s.txt", "--sound", "t.wav",
                                          "--report", "r.txt", "--turbo", "--free-memory",
                                          "132053", "--backup", "saved"}));
  EXPECT_EQ(options.keys_file, "k.bin");
  EXPECT_EQ(options.screen_file, "s.txt");
  EXPECT_EQ(options.sound_file, "t.wav");
  EXPECT_EQ(options.report_file, "r.txt");
  EXPECT_EQ(options.backup_folder, "saved");
  EXPECT_TRUE(options.turbo);
  EXPECT_EQ(options.free_memory, 132053u);
  // The largest value that fits 32 bits is accepted; 4294967296, one more, is among the refusals.
  EXPECT_EQ(std::get<Options>(Parse({"--free-memory", "4294967295"})).free_memory, 4294967295u);

  EXPECT_TRUE(std::get<Options>(Parse({"--help"})).help);
  EXPECT_TRUE(std::get<Options>(Parse({"--version"})).version);
}

struct MemoryCase {
  std::string value;
  std::string file;
  std::uint16_t segment;
  std::uint16_t offset;
};

TEST(LauncherOptions, MemoryImageAndListOfLists) {
  const Options defaults = std::get<Options>(Parse({}));
  EXPECT_TRUE(defaults.memory_file.empty());
  EXPECT_EQ(defaults.list_of_lists.segment, 0x0116);
  EXPECT_EQ(defaults.list_of_lists.offset, 0x0026);
  const MemoryCase cases[] = {
      {"mem.bin", "mem.bin", 0x0116, 0x0026},
      {"mem.bin@1234:00AB", "mem.bin", 0x1234, 0x00AB},
      {"mem.bin@ffff:0", "mem.bin", 0xFFFF, 0x0000},
      {"~/dumps/a@b.bin", "/home/user/dumps/a@b.bin", 0x0116, 0x0026},
      {"x@y@0C:1", "x@y", 0x000C, 0x0001},
  };
  for (const MemoryCase& c : cases) {
    auto result = Parse({"--memory", c.value});
    ASSERT_TRUE(std::holds_alternative<Options>(result)) << std::get<std::string>(result);
    const Options& options = std::get<Options>(result);
    EXPECT_EQ(options.memory_file, c.file) << c.value;
    EXPECT_EQ(options.list_of_lists.segment, c.segment) << c.value;
    EXPECT_EQ(options.list_of_lists.offset, c.offset) << c.value;
  }
}

// The message is compared in full, so a change of wording in the parser must be made here too.
struct ErrorCase {
  std::vector<std::string> args;
  std::string message;
};

// Builds one --drive pair for each letter from first to last, both included. The shared source
// "/d" is no conflict, as only a repeated letter is refused.
std::vector<std::string> DriveArgs(char first, char last) {
  std::vector<std::string> args;
  for (char letter = first; letter <= last; ++letter) {
    args.insert(args.end(), {"--drive", std::string(1, letter) + ":/d"});
  }
  return args;
}

TEST(LauncherOptions, AsManyDrivesAsTheDriveBarShows) {
  // A to W are 23 letters, the most allowed; A to X, the 24th, is the first case in Refusals.
  EXPECT_TRUE(std::holds_alternative<Options>(Parse(DriveArgs('A', 'W'))));
}

TEST(LauncherOptions, Refusals) {
  // A following option is not taken as a value, so "--screen --turbo" lacks its FILE. "C::ro"
  // leaves no path once ":ro" is taken off. The long start directory has 64 letters plus its
  // backslash, 65 characters against a limit of 64. In the last case the newline and the escape
  // byte each become "?".
  const ErrorCase cases[] = {
      {DriveArgs('A', 'X'), "at most 23 drives can be mapped: the drive bar shows no more"},
      {DriveArgs('A', 'Z'), "at most 23 drives can be mapped: the drive bar shows no more"},
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"extra"}, "unexpected argument 'extra'"},
      {{"-h"}, "unexpected argument '-h'"},
      {{"--keys"}, "--keys needs FILE"},
      {{"--keys="}, "--keys needs FILE"},
      {{"--screen", "--turbo"}, "--screen needs FILE"},
      {{"--turbo=yes"}, "--turbo takes no value"},
      {{"--keys", "a", "--keys", "b"}, "--keys given twice"},
      {{"--drive", "C:"}, "--drive needs X:PATH, not 'C:'"},
      {{"--drive", "C::ro"}, "--drive needs X:PATH, not 'C::ro'"},
      {{"--drive", "1:/x"}, "--drive needs X:PATH, not '1:/x'"},
      {{"--drive", "/x"}, "--drive needs X:PATH, not '/x'"},
      {{"--drive", "C:/a", "--drive", "c:/b"}, "two sources for drive C:"},
      {{"--start", "D:\\"}, "--start names drive D:, which is not mapped"},
      {{"--start", "\\GAMES"}, "--start needs X:\\DIR, not '\\GAMES'"},
      {{"--start", "C:\\" + std::string(64, 'A')},
       "--start directory is longer than 64 characters"},
      {{"--free-memory", "12k"}, "--free-memory needs a number of bytes, not '12k'"},
      {{"--free-memory", "-1"}, "--free-memory needs a number of bytes, not '-1'"},
      {{"--free-memory", "4294967296"}, "--free-memory needs a number of bytes, not '4294967296'"},
      {{"--memory"}, "--memory needs FILE"},
      {{"--memory", "a", "--memory", "b"}, "--memory given twice"},
      {{"--memory", "m@12345:0"}, "--memory needs FILE or FILE@SSSS:OOOO, not 'm@12345:0'"},
      {{"--memory", "m@12:"}, "--memory needs FILE or FILE@SSSS:OOOO, not 'm@12:'"},
      {{"--memory", "m@G0:0"}, "--memory needs FILE or FILE@SSSS:OOOO, not 'm@G0:0'"},
      {{"--memory", "@0116:0026"}, "--memory needs FILE or FILE@SSSS:OOOO, not '@0116:0026'"},
      {{"--bogus\n\x1b[2J"}, "unknown option '--bogus??[2J'"},  // one line, no terminal codes
  };
  for (const ErrorCase& c : cases) {
    auto result = Parse(c.args);
    // ASSERT ends the test at the first case that is wrongly accepted, before std::get below could
    // throw.
    ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.message;
    EXPECT_EQ(std::get<std::string>(result), c.message);
  }
}

}  // namespace
}  // namespace zub::launcher
