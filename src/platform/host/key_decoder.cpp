#include "platform/host/key_decoder.h"

#include <cstring>

#include "platform/host/cp437.h"

namespace zub::host {

namespace {

constexpr std::uint8_t kEsc = 27;
constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kBackspace = 8;
constexpr std::size_t kLongestSequence = 16;

// The escape sequences of the usual terminals (xterm, VT220, rxvt, the
// Linux console), written without their leading Esc, and the BIOS scan
// codes of their keys. Modifier parameters ("[1;5A") are taken off before
// the look-up, so Ctrl or Shift with a key gives the key.
struct EscapeSequence {
  const char* bytes;
  std::uint8_t scan_code;
};

constexpr EscapeSequence kEscapeSequences[] = {
    {"[A", 72},    {"[B", 80},    {"[C", 77},    {"[D", 75},    {"[H", 71},
    {"[F", 79},    {"OA", 72},    {"OB", 80},    {"OC", 77},    {"OD", 75},
    {"OH", 71},    {"OF", 79},    {"[1~", 71},   {"[7~", 71},   {"[4~", 79},
    {"[8~", 79},   {"[2~", 82},   {"[3~", 83},   {"[5~", 73},   {"[6~", 81},
    {"OP", 59},    {"OQ", 60},    {"OR", 61},    {"OS", 62},    {"[P", 59},
    {"[Q", 60},    {"[R", 61},    {"[S", 62},    {"[11~", 59},  {"[12~", 60},
    {"[13~", 61},  {"[14~", 62},  {"[15~", 63},  {"[17~", 64},  {"[18~", 65},
    {"[19~", 66},  {"[20~", 67},  {"[21~", 68},  {"[23~", 133}, {"[24~", 134},
    {"[[A", 59},   {"[[B", 60},   {"[[C", 61},   {"[[D", 62},   {"[[E", 63},
    {"[Z", 15},
};

// Single bytes that a terminal sends where the PC keyboard gives another
// code: Enter as line feed, Backspace as DEL.
struct ByteTranslation {
  std::uint8_t byte;
  std::uint8_t code;
};

constexpr ByteTranslation kByteTranslations[] = {
    {'\n', kEnter},
    {0x7F, kBackspace},
};

KeyCodes Character(std::uint8_t code) {
  KeyCodes key;
  key.count = 1;
  key.code[0] = code;
  return key;
}

KeyCodes Extended(std::uint8_t scan_code) {
  KeyCodes key;
  key.count = 2;
  key.code[1] = scan_code;
  return key;
}

bool IsCsiFinal(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

// "[1;5A" -> "[A", "[5;3~" -> "[5~": the key without its modifiers.
void DropModifiers(char* sequence, std::size_t& length) {
  char* semicolon = static_cast<char*>(std::memchr(sequence, ';', length));
  if (semicolon == nullptr) return;
  char final_byte = sequence[length - 1];
  length = static_cast<std::size_t>(semicolon - sequence);
  if (final_byte != '~' && length == 2 && sequence[1] == '1') length = 1;
  sequence[length++] = final_byte;
}

KeyCodes LookUpEscape(const char* sequence, std::size_t length) {
  for (const EscapeSequence& known : kEscapeSequences) {
    if (std::strlen(known.bytes) == length && std::memcmp(known.bytes, sequence, length) == 0) {
      return Extended(known.scan_code);
    }
  }
  return KeyCodes{};
}

KeyCodes FromCodePoint(char32_t code_point) {
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    if (kCp437ToUnicode[byte] == code_point) return Character(static_cast<std::uint8_t>(byte));
  }
  return KeyCodes{};
}

int ContinuationBytes(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) return 2;
  if (lead >= 0xF0 && lead <= 0xF4) return 3;
  return -1;
}

}  // namespace

bool KeyDecoder::NextByte(int timeout_ms, std::uint8_t& byte) {
  if (has_held_) {
    has_held_ = false;
    byte = held_;
    return true;
  }
  return source_.NextByte(timeout_ms, byte);
}

bool KeyDecoder::Next(int timeout_ms, KeyCodes& key) {
  std::uint8_t byte = 0;
  if (!NextByte(timeout_ms, byte)) return false;
  if (byte == kEsc) {
    key = DecodeEscape();
  } else if (byte >= 0x80) {
    key = DecodeUtf8(byte);
  } else if (byte == 0) {
    key = KeyCodes{};  // a lone 0 would read as the start of an extended key
  } else {
    key = Character(byte);
    for (const ByteTranslation& translation : kByteTranslations) {
      if (translation.byte == byte) key = Character(translation.code);
    }
  }
  return true;
}

// After an Esc: a lone Esc, Esc and a key typed with Alt (given as Esc and
// then the key), or a CSI ("Esc [") or SS3 ("Esc O") sequence. A sequence
// cut off by the gap time means nothing and is dropped.
KeyCodes KeyDecoder::DecodeEscape() {
  std::uint8_t byte = 0;
  if (!source_.NextByte(kSequenceGapMs, byte)) return Character(kEsc);
  if (byte != '[' && byte != 'O') {
    held_ = byte;
    has_held_ = true;
    return Character(kEsc);
  }
  char sequence[kLongestSequence];
  std::size_t length = 0;
  sequence[length++] = static_cast<char>(byte);
  if (byte == 'O') {
    if (!source_.NextByte(kSequenceGapMs, byte)) return KeyCodes{};
    sequence[length++] = static_cast<char>(byte);
    return LookUpEscape(sequence, length);
  }
  // CSI: parameter bytes up to a final byte; the Linux console's F1-F5
  // are "[[" and one letter.
  bool linux_function_key = false;
  for (;;) {
    if (!source_.NextByte(kSequenceGapMs, byte) || length == kLongestSequence) return KeyCodes{};
    sequence[length++] = static_cast<char>(byte);
    if (length == 2 && byte == '[') {
      linux_function_key = true;
      continue;
    }
    if (linux_function_key || IsCsiFinal(byte)) break;
  }
  DropModifiers(sequence, length);
  return LookUpEscape(sequence, length);
}

// A UTF-8 character from the terminal becomes its code page 437 byte.
KeyCodes KeyDecoder::DecodeUtf8(std::uint8_t lead) {
  int remaining = ContinuationBytes(lead);
  if (remaining < 0) return KeyCodes{};
  char32_t code_point = lead & (0x3F >> remaining);
  for (; remaining > 0; --remaining) {
    std::uint8_t byte = 0;
    if (!source_.NextByte(kSequenceGapMs, byte)) return KeyCodes{};
    if ((byte & 0xC0) != 0x80) {
      held_ = byte;
      has_held_ = true;
      return KeyCodes{};
    }
    code_point = (code_point << 6) | (byte & 0x3F);
  }
  return FromCodePoint(code_point);
}

}  // namespace zub::host
