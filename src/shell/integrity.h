// The start-up check that the program's own title texts are unaltered.
#pragma once

#include <cstdint>

#include "shell/branding.h"
#include "kit/state.h"

namespace zub {

// A 16-bit rotate-and-add sum over the title, company and contact lines,
// each character read as a Char (volatile char: from memory as it stands
// at run time, where the compiler cannot take it from the build).
template <typename Char>
constexpr std::uint16_t SumOfTitleTexts(const BrandingSettings& branding) {
  const char* const texts[3] = {branding.title, branding.company, branding.contact};
  std::uint16_t sum = 0;
  for (const char* text : texts) {
    for (const Char* c = text; *c != '\0'; ++c) {
      sum = static_cast<std::uint16_t>(((sum << 3) | (sum >> 13)) + static_cast<std::uint8_t>(*c));
    }
    sum = static_cast<std::uint16_t>(sum + 1);  // separates the lines
  }
  return sum;
}

// The sum of the built-in title texts, taken when the program is built.
inline constexpr std::uint16_t kBuiltTitleChecksum = SumOfTitleTexts<char>(kBranding);

// Ends the program with "PROGRAM ALTERED" on a cleared screen when the sum
// of the branding's title texts as they stand in memory is not expected.
void CheckTitleTexts(ProgramState& s, const BrandingSettings& branding, std::uint16_t expected);

// CheckTitleTexts for the built-in texts against kBuiltTitleChecksum.
void IntegrityCheck(ProgramState& s);

}  // namespace zub
