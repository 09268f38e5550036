// Length-prefixed string of at most 255 characters: the one string type of
// the program proper. No heap, trivially copyable, cut silently at 255.
#pragma once

#include <cstdint>

namespace zub {

class PString {
 public:
  static constexpr std::uint8_t kMaxLength = 255;

  constexpr PString() = default;
  // From a NUL-terminated literal; cut at 255 characters.
  constexpr PString(const char* text) { Append(text); }  // NOLINT: implicit on purpose

  constexpr std::uint8_t Length() const { return length_; }
  constexpr bool Empty() const { return length_ == 0; }
  // 0-based access; callers keep the index below Length().
  constexpr char operator[](std::uint8_t i) const { return chars_[i]; }
  constexpr char& operator[](std::uint8_t i) { return chars_[i]; }
  constexpr const char* Data() const { return chars_; }
  constexpr char Last() const { return length_ == 0 ? '\0' : chars_[length_ - 1]; }

  constexpr PString& Append(char c) {
    if (length_ < kMaxLength) chars_[length_++] = c;
    return *this;
  }
  constexpr PString& Append(const PString& other) {
    const auto room = static_cast<std::uint8_t>(kMaxLength - length_);
    const std::uint8_t count = other.length_ < room ? other.length_ : room;
    for (std::uint8_t i = 0; i < count; ++i) chars_[length_ + i] = other.chars_[i];
    length_ = static_cast<std::uint8_t>(length_ + count);
    return *this;
  }
  constexpr PString& Append(const char* text) {
    while (text != nullptr && *text != '\0' && length_ < kMaxLength) chars_[length_++] = *text++;
    return *this;
  }

  // Keeps the first n characters (no effect when n >= Length()).
  constexpr PString& Truncate(std::uint8_t n) {
    if (n < length_) length_ = n;
    return *this;
  }
  // Appends blanks until the string is n characters long.
  constexpr PString& PadTo(std::uint8_t n) {
    while (length_ < n) chars_[length_++] = ' ';
    return *this;
  }
  // Inserts text before the 0-based position pos (pos >= Length() appends);
  // what is pushed past 255 characters is lost.
  constexpr PString& Insert(const PString& text, std::uint8_t pos) {
    if (pos > length_) pos = length_;
    PString result;
    for (std::uint8_t i = 0; i < pos; ++i) result.Append(chars_[i]);
    result.Append(text);
    for (std::uint8_t i = pos; i < length_; ++i) result.Append(chars_[i]);
    *this = result;
    return *this;
  }
  // The count characters from the 0-based position start (fewer at the end).
  constexpr PString Sub(std::uint8_t start, std::uint8_t count) const {
    PString result;
    for (unsigned i = start; i < length_ && i < unsigned{start} + count; ++i) {
      result.Append(chars_[i]);
    }
    return result;
  }
  constexpr bool StartsWith(const PString& prefix) const {
    if (prefix.length_ > length_) return false;
    for (std::uint8_t i = 0; i < prefix.length_; ++i) {
      if (chars_[i] != prefix.chars_[i]) return false;
    }
    return true;
  }

  friend constexpr bool operator==(const PString& a, const PString& b) {
    if (a.length_ != b.length_) return false;
    for (std::uint8_t i = 0; i < a.length_; ++i) {
      if (a.chars_[i] != b.chars_[i]) return false;
    }
    return true;
  }

 private:
  std::uint8_t length_ = 0;
  char chars_[kMaxLength] = {};
};

// Decimal form of a 16-bit signed number, no leading blanks.
constexpr PString DecimalText(std::int16_t value) {
  PString digits;
  std::int32_t v = value;
  bool negative = v < 0;
  if (negative) v = -v;
  do {
    digits.Append(static_cast<char>('0' + v % 10));
    v /= 10;
  } while (v != 0);
  PString result;
  if (negative) result.Append('-');
  for (std::uint8_t i = digits.Length(); i > 0; --i) result.Append(digits[i - 1]);
  return result;
}

}  // namespace zub
