/*
 * Paints the title box, a framed list of virus names and the last screen. Drawing the title also
 * resets the menu and drive state and stores the credit text that the closing screen prints, so it
 * has to come before it. The list and the closing screen each wait for a key and keep it in the
 * state.
 */
#include "shell/fixed_screens.h"

#include "shell/integrity.h"
#include "kit/screen/colors.h"
#include "kit/screen/screen_kit.h"

namespace zub {

namespace {

constexpr std::uint8_t kCreditLength = 36;
constexpr std::uint8_t kKnownVirusLineCount = 8;

constexpr const char* kKnownVirusLines[kKnownVirusLineCount] = {
    " gravity      eddie        feist        0078         ak-47       welcomeb",
    " bosh         gumnam       keypress     filekiller   blake       flame",
    " bfd          casecade     newbug       khobar       june12      unskip",
    " athens       keypress-ii  aids         ashar        whisper     inferno",
    " diehard2     amstrad      dramolek     holmtre      predator    byway",
    " lehigh       novmbr30     march6       jombis       junkie      exebug",
    " onehalf      tesqual      vienna       barrotes     anticmos    tpvo",
    " shampo       ussr         natas        monkey       wytron      spirit",
};

// The check runs before, between and after the writes, so a text changed while the box is being
// drawn also ends the program. An empty contact is not written.
void WriteTitleTexts(ProgramState& s, const BrandingSettings& branding, std::uint16_t checksum) {
  SetColors(s, color::kWhite, color::kLightGray);
  CheckTitleTexts(s, branding, checksum);
  WriteTextAt(s, 1, 1, branding.title);
  s.p.console.LineEnd();
  WriteTextAt(s, 1, 2, PString("BY ").Append(branding.company));
  CheckTitleTexts(s, branding, checksum);
  if (branding.contact[0] != '\0') {
    WriteTextAt(s, 7, 3, branding.contact);
    s.p.console.LineEnd();
  }
  CheckTitleTexts(s, branding, checksum);
}

// The cut to 78 characters keeps a line that starts at column 2 within column 79, clear of the
// frame at 80. The five built-in texts before the nullptr fill rows 2 to 6.
void WriteAdvertisement(ProgramState& s) {
  for (std::uint8_t i = 0; i < kAdvertisementRows && kBranding.advertisement[i] != nullptr; ++i) {
    WriteTextAt(s, 2, static_cast<std::uint8_t>(2 + i),
                PString(kBranding.advertisement[i]).Truncate(78));
  }
}

// The start directory has to be reached again: the program cannot leave
// the user anywhere else.
void RestoreStartDirectory(ProgramState& s) {
  // Drive first: in DOS a change of directory does not switch the current drive.
  s.p.dos.SelectDisk(s.start_drive);
  if (s.p.dos.ChangeDirectory(s.start_directory).carry) {
    s.p.dos.StopOnIoError("cannot change back to the start directory");
  }
}

}  // namespace

void DrawTitleOf(ProgramState& s, const BrandingSettings& branding, std::uint16_t checksum) {
  // Padding and then cutting gives exactly 36 characters: the built-in 33 get three blanks, a
  // longer text loses its end.
  s.credit_text = PString(branding.credit).PadTo(kCreditLength).Truncate(kCreditLength);
  s.menu_choice = 0;
  s.selected_drive = 0;
  s.drive_char = 'A';
  SetColors(s, color::kWhite, color::kCyan);
  s.p.console.ClearWindow();
  DrawShadowBox(s, 1, 1, 3, 36);
  WriteTitleTexts(s, branding, checksum);
}

void DrawTitle(ProgramState& s) { DrawTitleOf(s, kBranding, kBuiltTitleChecksum); }

void ShowVirusList(ProgramState& s) {
  DrawDoubleFrame(s, 8, 1, 18, 80);
  SelectResultWindow(s);
  SetColors(s, color::kWhite, color::kLightGray);
  s.p.console.ClearWindow();
  // The frame leaves nine rows inside, so the line end after the eighth line does not scroll the
  // window.
  for (const char* line : kKnownVirusLines) {
    s.p.console.WriteText(line);
    s.p.console.LineEnd();
  }
  s.last_key = static_cast<char>(WaitForKey(s));
  ClearRowsToCyan(s, 8, 18);
}

void ClosingScreen(ProgramState& s) {
  s.p.console.ClearWindow();
  SetColors(s, color::kWhite, color::kCyan);
  for (std::uint8_t row = 1; row <= 23; ++row) {
    WriteBlanksAt(s, 1, row, 80);
    s.p.console.LineEnd();
  }
  DrawDoubleFrame(s, 1, 1, 23, 80);
  WriteAdvertisement(s);
  WriteTextAt(s, 1, 24, PString("Developed by ").Append(s.credit_text));
  s.p.console.LineEnd();
  s.last_key = static_cast<char>(WaitForKey(s));
  SetColors(s, color::kWhite, color::kBlack);
  s.p.console.ClearWindow();
  RestoreStartDirectory(s);
}

}  // namespace zub
