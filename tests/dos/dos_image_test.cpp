// ZUB.EXE as DOS loads it: its code and data lie in the memory that the
// memory scan searches, so no signature pattern may stand there whole. The
// memory search keeps the offsets and first bytes of its table in its
// code; neither they nor the compiled comparisons may spell a pattern.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/boot_sample_builder.h"
#include "support/image_builder.h"
#include "support/memory_builder.h"
#include "support/sample_builder.h"

namespace zub::test {
namespace {

#ifdef ZUB_DOS_DIR
constexpr const char* kDosDir = ZUB_DOS_DIR;
#else
constexpr const char* kDosDir = nullptr;
#endif

bool Holds(const Bytes& image, const Bytes& pattern) {
  return std::search(image.begin(), image.end(), pattern.begin(), pattern.end()) != image.end();
}

TEST(DosImageTest, NoSignaturePatternStandsWholeInTheProgram) {
  if (kDosDir == nullptr) GTEST_SKIP() << "configure with -DZUB_DOS_TESTS=ON to build ZUB.EXE";
  const Bytes image = ReadHostFile(std::string(kDosDir) + "/ZUB.EXE");
  ASSERT_GT(image.size(), 512u);
  for (int entry = 1; entry <= 32; ++entry) {
    EXPECT_FALSE(Holds(image, MemorySample(entry).pattern)) << "memory entry " << entry;
  }
  for (int entry = 1; entry <= kBootEntries; ++entry) {
    EXPECT_FALSE(Holds(image, BootPattern(entry))) << "boot entry " << entry;
  }
  // Shorter file patterns may be spelt by chance by addresses and
  // instructions; the host image's test looks at those in the data.
  for (int entry = 1; entry <= 28; ++entry) {
    const Bytes pattern = SignaturePattern(entry);
    if (pattern.size() >= 5) {
      EXPECT_FALSE(Holds(image, pattern)) << "file entry " << entry;
    }
  }
}

}  // namespace
}  // namespace zub::test
