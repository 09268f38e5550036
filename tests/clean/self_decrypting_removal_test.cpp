#include "clean/self_decrypting_removal.h"

#include "clean/removal_test_fixture.h"
#include "clean/step_decryptor.h"

namespace zub::test {
namespace {

using PredatorRemovalTest = RemovalTest;

// V[i] = B(P + 1446 + i); the loop's words are V[1000], V[998], ..., V[108].
std::size_t VAt(const Sample& sample, std::size_t i) {
  return static_cast<std::size_t>(sample.position) + 1446 + i;
}

// The sample with its body encoded by another step whose AX never depends
// on the words (so that the step decodes what it encodes): the plain words
// first (the sample's own step negated them), then the step over them.
Sample ReEncoded(SampleKind kind, const std::uint8_t (&step)[4]) {
  Sample sample = InfectedProgram(22, kind);
  const std::size_t p = static_cast<std::size_t>(sample.position);
  std::copy(step, step + 4, sample.bytes.begin() + static_cast<long>(p + 14));
  StepDecryptor encoder;
  EXPECT_TRUE(encoder.Load(step, GetWord(sample.bytes, p + 6)));
  for (std::size_t t = 1000; t >= 108; t -= 2) {
    const std::uint16_t stored = GetWord(sample.bytes, VAt(sample, t));
    const std::uint16_t plain = static_cast<std::uint16_t>(0u - stored);
    std::uint8_t low = static_cast<std::uint8_t>(plain);
    std::uint8_t high = static_cast<std::uint8_t>(plain >> 8);
    encoder.DecodeWord(low, high);
    sample.bytes[VAt(sample, t)] = low;
    sample.bytes[VAt(sample, t) + 1] = high;
  }
  return sample;
}

// The sample's own step (NEG [DI]; ADD AH,CL) is in the table of all
// entries; these are other steps of the family.
TEST_F(PredatorRemovalTest, OtherStepsOfTheFamilyDecodeTheStoredBytes) {
  const std::uint8_t kXorAddCx[4] = {0x31, 0x05, 0x01, 0xC8};  // XOR [DI],AX; ADD AX,CX
  const std::uint8_t kXorAlXor[4] = {0x34, 0x5A, 0x31, 0x05};  // XOR AL,5Ah; XOR [DI],AX
  struct Case {
    const char* what;
    Sample sample;
  };
  const Case cases[] = {
      {"COM, XOR [DI],AX; ADD AX,CX", ReEncoded(SampleKind::kCom, kXorAddCx)},
      {"EXE, XOR AL,5Ah; XOR [DI],AX", ReEncoded(SampleKind::kExe, kXorAlXor)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CleanByScan("PRED.PRG", c.sample.bytes), 0);
    EXPECT_EQ(Contents("PRED.PRG"), c.sample.cleaned);
    EXPECT_EQ(s().counters.removed, 1);
  }
}

TEST_F(PredatorRemovalTest, AStepOutsideTheFamilyOrAShortBodyChangesNothing) {
  const Sample sample = InfectedProgram(22, SampleKind::kCom);
  const std::size_t p = static_cast<std::size_t>(sample.position);
  struct Case {
    const char* what;
    Bytes file;
    const char* message;
  };
  Bytes unknown_step = sample.bytes;
  unknown_step[p + 14] = 0x89;  // MOV [DI],BX
  Bytes short_body(sample.bytes.begin(), sample.bytes.begin() + static_cast<long>(p + 2447));
  const Case cases[] = {
      {"MOV [DI],BX", unknown_step, "virus can not be removed"},
      {"without B(P+2447)", short_body, kTooShortMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CleanByScan("PRED.COM", c.file), kScriptUsedUp);
    EXPECT_TRUE(Shows(c.message));
    EXPECT_EQ(Contents("PRED.COM"), c.file);
    EXPECT_EQ(s().counters.removed, 0);
  }
}

}  // namespace
}  // namespace zub::test
