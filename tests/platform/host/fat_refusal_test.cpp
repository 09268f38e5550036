// The launcher refuses a bad disk image at start with one line naming it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/image_builder.h"

namespace zub::host {
namespace {

// Starts the real program with two bad images, one of filler bytes and one cut short, each mounted
// writable and with the read-only suffix. Standard error goes to a file of its own, so the test
// can demand empty standard output, exit status 2 and a single line that contains the image's
// path.
TEST(FatImageRefusal, LauncherNamesTheBadImageAndStartsNothing) {
  REQUIRE_IMAGE_TOOLS();
  std::string dir = test::ScratchDirectory();
  std::string unknown = dir + "/unknown.img";
  test::WriteHostFile(unknown, std::vector<std::uint8_t>(50 * 1024, 0x4E));

  std::string truncated = dir + "/truncated.img";
  test::MakeFloppy(truncated, 1440, "CUT");
  std::vector<std::uint8_t> bytes = test::ReadHostFile(truncated);
  // Shrinking keeps the front of the file, so the boot sector still describes 1440 KB while 700 KB
  // are there.
  bytes.resize(700 * 1024);
  test::WriteHostFile(truncated, bytes);

  for (const std::string& image : {unknown, truncated}) {
    for (const char* suffix : {"", ":ro"}) {
      std::string err = dir + "/stderr.txt";
      int status = 0;
      std::string out =
          test::RunCommand(std::string(ZUB_BINARY) + " --keys /dev/null --drive " +
                               test::Quoted("A:" + image + suffix) + " 2>" + test::Quoted(err),
                           status);
      std::vector<std::uint8_t> message = test::ReadHostFile(err);
      std::string text(message.begin(), message.end());
      EXPECT_EQ(status, 2) << image << suffix;
      EXPECT_EQ(out, "");
      EXPECT_NE(text.find(image), std::string::npos) << text;
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    }
  }
}

}  // namespace
}  // namespace zub::host
