#include "launcher/options.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace zub::launcher {
namespace {

const ParseContext kContext{"/here", "/home/user"};

std::variant<Options, std::string> Parse(const std::vector<std::string>& args) {
  return ParseOptions(args, kContext);
}

// A short picture of the drives: "C=/here" or "A=disk.img:ro", comma-separated.
std::string DrivesOf(const Options& options) {
  std::string out;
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
    ASSERT_TRUE(std::holds_alternative<Options>(result)) << std::get<std::string>(result);
    const Options& options = std::get<Options>(result);
    EXPECT_EQ(DrivesOf(options), c.drives) << c.args.size();
    EXPECT_EQ(std::string(1, options.start_drive) + ":" + options.start_directory, c.start);
  }
}

TEST(LauncherOptions, FilesMemoryAndFlags) {
  auto defaults = std::get<Options>(Parse({}));
  EXPECT_EQ(defaults.free_memory, 614400u);
  EXPECT_FALSE(defaults.turbo);
  EXPECT_TRUE(defaults.keys_file.empty() && defaults.screen_file.empty() &&
              defaults.sound_file.empty() && defaults.report_file.empty());

  auto options = std::get<Options>(Parse({"--keys", "k.bin", "--screen=s.txt", "--sound", "t.wav",
                                          "--report", "r.txt", "--turbo", "--free-memory",
                                          "132053"}));
  EXPECT_EQ(options.keys_file, "k.bin");
  EXPECT_EQ(options.screen_file, "s.txt");
  EXPECT_EQ(options.sound_file, "t.wav");
  EXPECT_EQ(options.report_file, "r.txt");
  EXPECT_TRUE(options.turbo);
  EXPECT_EQ(options.free_memory, 132053u);
  EXPECT_EQ(std::get<Options>(Parse({"--free-memory", "4294967295"})).free_memory, 4294967295u);

  EXPECT_TRUE(std::get<Options>(Parse({"--help"})).help);
  EXPECT_TRUE(std::get<Options>(Parse({"--version"})).version);
}

struct ErrorCase {
  std::vector<std::string> args;
  std::string message;
};

TEST(LauncherOptions, Refusals) {
  const ErrorCase cases[] = {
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
      {{"--bogus\n\x1b[2J"}, "unknown option '--bogus??[2J'"},  // one line, no terminal codes
  };
  for (const ErrorCase& c : cases) {
    auto result = Parse(c.args);
    ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.message;
    EXPECT_EQ(std::get<std::string>(result), c.message);
  }
}

}  // namespace
}  // namespace zub::launcher
