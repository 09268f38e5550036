#include "clean/structural_removals.h"

#include "clean/removal_test_fixture.h"

namespace zub::test {
namespace {

using StructuralRemovalTest = RemovalTest;

// Every entry's own sample comes back in the table of all entries; these
// are the header moves of other segment counts.
TEST_F(StructuralRemovalTest, NewFormatHeadersOfOtherSegmentCountsComeBack) {
  struct Case {
    const char* what;
    const char* name;
    Sample sample;
  };
  const Case cases[] = {
      {"win.tpvo, 3 segments", "N3.EXE", InfectedNeProgram(3)},
      // The count byte 00h: the virus's 255 + 1 in the low byte only.
      {"win.tpvo, 255 segments", "N255.EXE", InfectedNeProgram(255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CleanByScan(c.name, c.sample.bytes), 0);
    EXPECT_EQ(Contents(c.name), c.sample.cleaned);
    EXPECT_EQ(s().counters.removed, 1);
  }
  // 255 segments: the count is FFh again, its high byte untouched.
  const Bytes cleaned = Contents("N255.EXE");
  const std::size_t n = GetWord(cleaned, 0x3C);
  EXPECT_EQ(GetWord(cleaned, n + 0x1C), 0x00FF);
}

TEST_F(StructuralRemovalTest, DamagedFilesStayAsTheyAre) {
  struct Case {
    const char* what;
    Bytes file;
  };
  std::vector<Case> cases;
  const Sample jombis = InfectedProgram(14, SampleKind::kCom);
  Bytes short_jombis = jombis.bytes;
  short_jombis.pop_back();  // S + 1157 is gone
  cases.push_back({"jombis without its last moved byte", short_jombis});
  Bytes empty_jombis = jombis.bytes;
  PutWord(empty_jombis, 28, 0);
  cases.push_back({"jombis with an old length 0", empty_jombis});

  const Sample stub = InfectedProgram(20, SampleKind::kCom);
  Bytes far_length = stub.bytes;
  PutWord(far_length, 4, 0xFFFF);  // X far behind the end
  cases.push_back({"june12 length word outside", far_length});
  Bytes long_length = stub.bytes;
  const std::size_t x = std::size_t{GetWord(stub.bytes, 4)} * 16 - 252;
  PutWord(long_length, x, static_cast<std::uint16_t>(stub.bytes.size() - 11));  // B(L+11) absent
  cases.push_back({"june12 length reaching the end", long_length});

  const Sample tpvo = InfectedNeProgram(2);
  const std::size_t p = static_cast<std::size_t>(tpvo.position);
  const std::size_t n = GetWord(tpvo.bytes, 0x3C);
  Bytes not_ne = tpvo.bytes;
  not_ne[n + 1] = 'X';
  cases.push_back({"N without NE", not_ne});
  Bytes moved_elsewhere = tpvo.bytes;
  PutWord(moved_elsewhere, p + 3108 + 60, static_cast<std::uint16_t>(n + 16));
  cases.push_back({"restored N' not N + 8", moved_elsewhere});
  Bytes cut_copy(tpvo.bytes.begin(), tpvo.bytes.begin() + static_cast<long>(p + 3171));
  cases.push_back({"stored header without its last byte", cut_copy});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "DAMAGED.EXE";
    EXPECT_EQ(CleanByScan(name, c.file), kScriptUsedUp) << "a message waits for its key";
    EXPECT_TRUE(Shows(kTooShortMessage));
    EXPECT_EQ(Contents(name), c.file);
    EXPECT_EQ(s().counters.removed, 0);
  }
}

}  // namespace
}  // namespace zub::test
