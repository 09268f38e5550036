// Turns the bytes a terminal sends for a key press into the codes the PC
// keyboard gives: a character code, or 0 followed by the key's BIOS scan
// code for an extended key (arrows, page keys, Home/End/Ins/Del, F-keys).
//
// The decoder reads from a ByteSource, so it works on a terminal as well as
// on a byte string in a test.
#pragma once

#include <cstdint>

namespace zub::host {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The next byte if one arrives within timeout_ms (0: do not wait).
  virtual bool NextByte(int timeout_ms, std::uint8_t& byte) = 0;
};

// The codes of one key: none (a sequence without meaning here), one
// character code, or 0 and a scan code.
struct KeyCodes {
  std::uint8_t count = 0;
  std::uint8_t code[2] = {0, 0};
};

class KeyDecoder {
 public:
  // How long the rest of an escape sequence may take to come. An Esc with
  // nothing after it within this time is the Esc key itself.
  static constexpr int kSequenceGapMs = 25;

  explicit KeyDecoder(ByteSource& source) : source_(source) {}

  // Reads one key, waiting up to timeout_ms for its first byte. False when
  // no byte came. A sequence that means no key here (an unknown escape
  // sequence, a character outside code page 437) gives count 0.
  bool Next(int timeout_ms, KeyCodes& key);

 private:
  bool NextByte(int timeout_ms, std::uint8_t& byte);
  KeyCodes DecodeEscape();
  KeyCodes DecodeUtf8(std::uint8_t lead);

  ByteSource& source_;
  bool has_held_ = false;  // a byte read ahead that starts the next key
  std::uint8_t held_ = 0;
};

}  // namespace zub::host
