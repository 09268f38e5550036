#include "platform/host/cp437.h"

namespace zub::host {

std::string Cp437ToUtf8(std::uint8_t byte) {
  char32_t c = kCp437ToUnicode[byte];
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

namespace {
constexpr int kColumns = 80;
constexpr int kRows = 25;
}  // namespace

std::string ScreenText(const std::uint8_t* cells) {
  std::string out;
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < kColumns; ++col) out += Cp437ToUtf8(cells[2 * (row * kColumns + col)]);
    out += '\n';
  }
  return out;
}

std::string ScreenDump(const std::uint8_t* cells) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = ScreenText(cells);
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < kColumns; ++col) {
      std::uint8_t attribute = cells[2 * (row * kColumns + col) + 1];
      out += kHex[attribute >> 4];
      out += kHex[attribute & 0x0F];
    }
    out += '\n';
  }
  return out;
}

}  // namespace zub::host
