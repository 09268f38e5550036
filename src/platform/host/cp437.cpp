/*
 * Turns code page 437 bytes into UTF-8, singly or for a text screen of 80 by 25 cells. A cell is a
 * character byte followed by its attribute byte, row by row. PutCp437AsUtf8 does the encoding for
 * the other functions and returns the length by which they advance; it writes no terminator.
 */
#include "platform/host/cp437.h"

namespace zub::host {

std::size_t PutCp437AsUtf8(std::uint8_t byte, char* out) {
  const char32_t c = kCp437ToUnicode[byte];
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  // U+00E9 becomes C3 A9 here; U+2588 takes the three-byte form below, E2 96 88.
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (c >> 12));
  out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (c & 0x3F));
  return 3;
}

std::string Cp437ToUtf8(std::uint8_t byte) {
  char out[3];
  return std::string(out, PutCp437AsUtf8(byte, out));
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

// With three bytes a character, the text part takes up to 25 * 241 = 6025 bytes and the attribute
// part 25 * 161 = 4025, so out needs room for 10050.
std::size_t FormatScreenDump(const std::uint8_t* cells, char* out) {
  static const char kHex[] = "0123456789ABCDEF";
  std::size_t at = 0;
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < kColumns; ++col) {
      at += PutCp437AsUtf8(cells[2 * (row * kColumns + col)], out + at);
    }
    out[at++] = '\n';
  }
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < kColumns; ++col) {
      const std::uint8_t attribute = cells[2 * (row * kColumns + col) + 1];
      out[at++] = kHex[attribute >> 4];
      out[at++] = kHex[attribute & 0x0F];
    }
    out[at++] = '\n';
  }
  return at;
}

std::string ScreenDump(const std::uint8_t* cells) {
  std::string out(kScreenDumpBytes, '\0');
  out.resize(FormatScreenDump(cells, out.data()));
  return out;
}

}  // namespace zub::host
