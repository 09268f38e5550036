#include "platform/dos/dos_console.h"

#include "platform/dos/real_mode.h"

namespace zub {

namespace {

constexpr std::uint16_t kTextMemorySegment = 0xB800;
constexpr std::uint16_t kRowBytes = 2 * kScreenColumns;
constexpr std::uint8_t kNormalAttribute = 0x07;

// The attribute of the cell under the cursor when the program starts
// (video service 08h): the console's normal colours.
std::uint8_t AttributeAtCursor() {
  RealRegisters r;
  r.ax = 0x0800;
  zub_int_10h(&r);
  std::uint8_t attribute = r.Ah();
  // Attribute 0 is black on black, which would make the text invisible.
  return attribute == 0 ? kNormalAttribute : attribute;
}

constexpr std::uint32_t kTimerHz = 1193182;
constexpr std::uint16_t kTimerControlPort = 0x43;
constexpr std::uint16_t kTimerChannel2Port = 0x42;
constexpr std::uint16_t kSpeakerPort = 0x61;
constexpr std::uint8_t kChannel2SquareWave = 0xB6;
constexpr std::uint8_t kSpeakerGateBits = 0x03;

constexpr std::uint16_t kStandardInput = 0;
constexpr std::uint16_t kDeviceBit = 0x0080;
constexpr std::uint16_t kConsoleInputBit = 0x0001;
constexpr std::uint8_t kKeysUsedUp = 3;  // the exit code, as on the host
constexpr std::uint32_t kNoLook = 0xFFFFFFFFu;

bool InputReady() {
  RealRegisters r;
  r.ax = 0x4406;
  r.bx = kStandardInput;
  zub_int_21h(&r);
  return !r.Carry() && r.Al() != 0;
}

// The BIOS tick count at 0040:006C, 18.2 a second.
std::uint16_t BiosTicks() {
  return static_cast<std::uint16_t>(ReadFarByte(0x40, 0x6C) | (ReadFarByte(0x40, 0x6D) << 8));
}

}  // namespace

// cells_ has to stay declared before text_: members are initialised in that order, and clearing
// the cells later would wipe what text_ had put in them.
DosConsole::DosConsole() : cells_{}, text_(cells_, AttributeAtCursor()) {}

void DosConsole::Show(std::uint8_t first, std::uint8_t last) {
  if (text_.Changes() == shown_changes_) return;
  shown_changes_ = text_.Changes();
  // Rows count from 1 and both copies have the same layout, so one offset serves both. With 80
  // columns, row 3 starts at 2 * 160 = 320.
  const auto offset = static_cast<std::uint16_t>((first - 1) * kRowBytes);
  CopyToFar(kTextMemorySegment, offset, cells_ + offset,
            static_cast<std::uint16_t>((last - first + 1) * kRowBytes));
  PlaceBiosCursor();
}

// Video service 02h, page 0, from 0,0.
void DosConsole::PlaceBiosCursor() {
  RealRegisters r;
  r.ax = 0x0200;
  // DH takes the row and DL the column: row 5, column 10 gives 0409h.
  r.dx = static_cast<std::uint16_t>(((text_.CursorScreenRow() - 1) << 8) |
                                    (text_.CursorScreenColumn() - 1));
  zub_int_10h(&r);
}

void DosConsole::SetTextMode() {
  RealRegisters r;
  r.ax = 0x0003;
  zub_int_10h(&r);
  text_.SetTextMode();
  window_top_ = 1;
  window_bottom_ = kScreenRows;
  // Makes the counts differ so that the copy happens even if text_ counted no change; the BIOS has
  // just cleared the screen. At 0 the subtraction wraps, which still differs.
  shown_changes_ = text_.Changes() - 1;
  ShowWindow();
}

void DosConsole::SetTextColor(std::uint8_t value) { text_.SetTextColor(value); }
void DosConsole::SetBackground(std::uint8_t value) { text_.SetBackground(value); }

void DosConsole::SetWindow(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2) {
  const std::uint32_t before = text_.Changes();
  text_.SetWindow(x1, y1, x2, y2);
  if (text_.Changes() == before) return;  // not a valid window: the old one stays
  window_top_ = y1;
  window_bottom_ = y2;
}

void DosConsole::ClearWindow() {
  text_.ClearWindow();
  ShowWindow();
}

void DosConsole::MoveCursor(std::uint8_t x, std::uint8_t y) {
  text_.MoveCursor(x, y);
  PlaceBiosCursor();
}

void DosConsole::WriteText(const PString& text) {
  text_.WriteText(text);
  ShowWindow();
}

void DosConsole::WriteChar(char c) {
  text_.WriteChar(c);
  ShowWindow();
}

void DosConsole::WriteBlanks(std::uint16_t count) {
  text_.WriteBlanks(count);
  ShowWindow();
}

void DosConsole::WriteNumber(std::int16_t value) {
  text_.WriteNumber(value);
  ShowWindow();
}

void DosConsole::LineEnd() {
  text_.LineEnd();
  ShowWindow();
}

void DosConsole::DeleteLine() {
  text_.DeleteLine();
  ShowWindow();
}

void DosConsole::InsertLine() {
  text_.InsertLine();
  ShowWindow();
}

void DosConsole::SetCursorShape(std::uint8_t start_line, std::uint8_t end_line) {
  text_.SetCursorShape(start_line, end_line);
  RealRegisters r;
  r.ax = 0x0100;
  r.cx = static_cast<std::uint16_t>((start_line << 8) | end_line);
  zub_int_10h(&r);
}

// Device information of standard input (4400h): the console, another
// device, or a file.
DosKeyboard::Input DosKeyboard::StandardInput() {
  RealRegisters r;
  r.ax = 0x4400;
  r.bx = kStandardInput;
  zub_int_21h(&r);
  if (r.Carry() || (r.dx & (kDeviceBit | kConsoleInputBit)) == (kDeviceBit | kConsoleInputBit)) {
    return Input::kConsole;
  }
  return (r.dx & kDeviceBit) != 0 ? Input::kDevice : Input::kFile;
}

DosKeyboard::DosKeyboard(const DosConsole& console, Dos& dos)
    : console_(console), dos_(dos), input_(StandardInput()), changes_at_last_look_(kNoLook) {}

// DOS 0Bh (standard input status) from the console; 07h (read without echo
// or Ctrl-C check) reads from wherever standard input is.
bool DosKeyboard::KeyWaiting() {
  if (input_ != Input::kConsole) return KeyHandedOver();
  RealRegisters r;
  r.ax = 0x0B00;
  zub_int_21h(&r);
  return r.Al() != 0;
}

std::uint8_t DosKeyboard::ReadKey() {
  changes_at_last_look_ = kNoLook;
  RealRegisters r;
  r.ax = 0x0700;
  zub_int_21h(&r);
  return r.Al();
}

// The input status of the handle (4406h): at the end of a file it says
// "not ready", where 0Bh would still say that a key is there.
bool DosKeyboard::KeyHandedOver() {
  const std::uint32_t changes = console_.Changes();
  const bool waiting = changes == changes_at_last_look_;
  changes_at_last_look_ = changes;
  if (!waiting) return false;
  if (InputReady()) return true;
  if (input_ == Input::kFile) {
    for (;;) dos_.Terminate(kKeysUsedUp);
  }
  return false;
}

void DosSpeaker::StartTone(std::uint16_t hz) {
  // The divisor must fit 16 bits: 1193182 / 18 is 66287, too large, while 19 Hz gives 62799.
  if (hz <= 18) return;
  const auto divisor = static_cast<std::uint16_t>(kTimerHz / hz);
  OutPort(kTimerControlPort, kChannel2SquareWave);
  // The control byte announced low byte, then high byte. For 440 Hz the divisor is 2711 (0A97h),
  // sent as 97h and 0Ah.
  OutPort(kTimerChannel2Port, static_cast<std::uint8_t>(divisor));
  OutPort(kTimerChannel2Port, static_cast<std::uint8_t>(divisor >> 8));
  // Port 61h has other uses in its remaining bits, so they are read and written back unchanged.
  OutPort(kSpeakerPort, static_cast<std::uint8_t>(InPort(kSpeakerPort) | kSpeakerGateBits));
}

void DosSpeaker::StopTone() {
  OutPort(kSpeakerPort, static_cast<std::uint8_t>(InPort(kSpeakerPort) & ~kSpeakerGateBits));
}

// The BIOS wait (15h, 86h) in microseconds; where the BIOS has none, the
// tick count, to the next tick of 55 ms.
void DosSpeaker::Pause(std::uint16_t ms) {
  if (ms == 0) return;
  const std::uint32_t us = std::uint32_t{ms} * 1000u;
  RealRegisters r;
  r.ax = 0x8600;
  r.cx = static_cast<std::uint16_t>(us >> 16);
  r.dx = static_cast<std::uint16_t>(us);
  zub_int_15h(&r);
  if (!r.Carry()) return;
  // Rounded up so that a short pause still waits for a tick: 1 ms gives 1, 100 ms gives 2.
  const std::uint16_t ticks = static_cast<std::uint16_t>((std::uint32_t{ms} + 54u) / 55u);
  const std::uint16_t start = BiosTicks();
  // The 16-bit difference survives the wrap of the low word: from FFFFh to 0001h counts as 2.
  while (static_cast<std::uint16_t>(BiosTicks() - start) < ticks) {
  }
}

}  // namespace zub
