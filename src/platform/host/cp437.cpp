#include "platform/host/cp437.h"

namespace zub::host {

std::size_t PutCp437AsUtf8(std::uint8_t byte, char* out) {
  const char32_t c = kCp437ToUnicode[byte];
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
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

}  // namespace zub::host
