// The fixed screens: the title box, the known-virus list and the closing
// screen.
#pragma once

#include "shell/branding.h"
#include "kit/state.h"

namespace zub {

// The TitleBox on a screen cleared to cyan; also sets MenuChoice 0 and
// drive A: and builds the credit text. Ends the program when the title
// texts have been altered.
void DrawTitle(ProgramState& s);
// DrawTitle with other texts, guarded by their own checksum.
void DrawTitleOf(ProgramState& s, const BrandingSettings& branding, std::uint16_t checksum);
// The names of the known viruses in the result frame until a key.
void ShowVirusList(ProgramState& s);
// The framed last screen; afterwards the screen is black and the drive and
// directory current at start are current again.
void ClosingScreen(ProgramState& s);

}  // namespace zub
