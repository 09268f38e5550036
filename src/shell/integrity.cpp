/*
 * Recomputes the sum of the title texts at run time and ends the program when it differs from the
 * expected value; a match leaves the screen untouched.
 */
#include "shell/integrity.h"

#include "kit/screen/screen_kit.h"

namespace zub {

void CheckTitleTexts(ProgramState& s, const BrandingSettings& branding, std::uint16_t expected) {
  if (SumOfTitleTexts<volatile char>(branding) == expected) return;
  s.p.console.ClearWindow();
  s.p.console.WriteText("PROGRAM ALTERED");
  EndProgram(s);
}

void IntegrityCheck(ProgramState& s) { CheckTitleTexts(s, kBranding, kBuiltTitleChecksum); }

}  // namespace zub
