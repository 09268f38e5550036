#include "clean/self_decrypting_removal.h"

#include "clean/step_decryptor.h"

namespace zub {
namespace {

constexpr std::int32_t kPredatorBody = 2448;
constexpr std::int32_t kKeyAt = 6;  // from P
constexpr std::int32_t kStepAt = 14;
// The work buffer V[101..1001] holds B(P+1547..P+2447): V[i] = B(P+1446+i).
constexpr std::int32_t kBufferFrom = 1446;
constexpr std::int32_t kFirstIndex = 101;
constexpr std::int32_t kLastIndex = 1001;
constexpr std::int32_t kFirstWord = 1000;  // the loop decodes V[1000], V[998], ...
// The loop's later words (down to V[108]) lie below every byte the removal
// takes, and each turn changes only its own word, so the decoding stops
// after the word at V[684]: V[684..695] are all it keeps.
constexpr std::int32_t kLowestKept = 684;
constexpr std::int32_t kKept = 12;

struct DecodedBytes {
  std::uint8_t v[kKept];  // V[684..695]
  std::uint8_t operator[](std::int32_t i) const { return v[i - kLowestKept]; }
};

bool LoadStep(RemovalFile& f, StepDecryptor& decryptor) {
  std::uint8_t step[4];
  for (std::int32_t k = 0; k < 4; ++k) step[k] = B(f, f.p + kStepAt + k);
  return decryptor.Load(step, W(f, f.p + kKeyAt));
}

DecodedBytes DecodeStoredBytes(RemovalFile& f, StepDecryptor& decryptor) {
  DecodedBytes decoded{};
  for (std::int32_t t = kFirstWord; t >= kLowestKept; t -= 2) {
    std::uint8_t low = B(f, f.p + kBufferFrom + t);
    std::uint8_t high = B(f, f.p + kBufferFrom + t + 1);
    decryptor.DecodeWord(low, high);
    if (t + 1 < kLowestKept + kKept) {
      decoded.v[t - kLowestKept] = low;
      decoded.v[t - kLowestKept + 1] = high;
    }
  }
  return decoded;
}

std::int32_t HeadBytes(const RemovalFile& f) { return IsComFile(f) ? 3 : 24; }

}  // namespace

// Entry 22. K := W(P+6) and the step B(P+14..P+17) drive the step
// decryptor over the words of V. COM: B(0..2) := V[685..687]. EXE: header
// bytes 20..23 (IP, CS) := V[687..690], 16..17 (SP) := V[691..692], 14..15
// (SS) := V[693..694], and the size fields of the new length. Cut 2448
// bytes off.
void RemovePredator(RemovalFile& f) {
  StepDecryptor decryptor;
  LoadStep(f, decryptor);  // accepted by the check
  const DecodedBytes v = DecodeStoredBytes(f, decryptor);
  if (IsComFile(f)) {
    for (std::int32_t k = 0; k < 3; ++k) PutB(f, k, v[685 + k]);
    CutBody(f, kPredatorBody);
    return;
  }
  for (std::int32_t k = 0; k < 4; ++k) PutB(f, 20 + k, v[687 + k]);
  PutB(f, 16, v[691]);
  PutB(f, 17, v[692]);
  PutB(f, 14, v[693]);
  PutB(f, 15, v[694]);
  CutBodyWithSizeFields(f, kPredatorBody);
}

// The key, the step and V's bytes up to P+2447 inside the file; a new
// length that keeps the bytes written; and a step of the accepted forms
// (else the virus is left as it is, refused).
RemovalVerdict CheckPredator(RemovalFile& f) {
  const std::int64_t length = std::int64_t{f.size} - kPredatorBody;
  if (!HoldsFromP(f, kKeyAt, 2) || !HoldsFromP(f, kStepAt, 4) ||
      !HoldsFromP(f, kBufferFrom + kFirstIndex, kLastIndex - kFirstIndex + 1) ||
      length < HeadBytes(f)) {
    return RemovalVerdict::kTooShort;
  }
  StepDecryptor decryptor;
  return LoadStep(f, decryptor) ? RemovalVerdict::kGo : RemovalVerdict::kRefused;
}

}  // namespace zub
