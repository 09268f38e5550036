// Length-prefixed strings of at most N characters (N at most 255): the
// string types of the program proper. No heap, trivially copyable, cut
// silently at N. PString holds any string DOS or the screen can give;
// the sized ones hold what their name says, so that state and frames keep
// only the room they need. Strings of different sizes copy, append and
// compare into each other.
#pragma once

#include <cstdint>

namespace zub {

template <std::uint8_t N>
class BasicPString {
 public:
  static constexpr std::uint8_t kMaxLength = N;

  constexpr BasicPString() = default;
  // From a NUL-terminated literal; cut at N characters.
  constexpr BasicPString(const char* text) { Append(text); }  // NOLINT: implicit on purpose
  // From a string of another size; cut at N characters.
  template <std::uint8_t M>
  constexpr BasicPString(const BasicPString<M>& other) {  // NOLINT: implicit on purpose
    Append(other);
  }

  constexpr std::uint8_t Length() const { return length_; }
  constexpr bool Empty() const { return length_ == 0; }
  // 0-based access; callers keep the index below Length().
  constexpr char operator[](std::uint8_t i) const { return chars_[i]; }
  constexpr char& operator[](std::uint8_t i) { return chars_[i]; }
  constexpr const char* Data() const { return chars_; }
  constexpr char Last() const { return length_ == 0 ? '\0' : chars_[length_ - 1]; }

  constexpr BasicPString& Append(char c) {
    if (length_ < kMaxLength) chars_[length_++] = c;
    return *this;
  }
  template <std::uint8_t M>
  constexpr BasicPString& Append(const BasicPString<M>& other) {
    const auto room = static_cast<std::uint8_t>(kMaxLength - length_);
    const std::uint8_t count = other.Length() < room ? other.Length() : room;
    for (std::uint8_t i = 0; i < count; ++i) chars_[length_ + i] = other[i];
    length_ = static_cast<std::uint8_t>(length_ + count);
    return *this;
  }
  constexpr BasicPString& Append(const char* text) {
    while (text != nullptr && *text != '\0' && length_ < kMaxLength) chars_[length_++] = *text++;
    return *this;
  }

  // Keeps the first n characters (no effect when n >= Length()).
  constexpr BasicPString& Truncate(std::uint8_t n) {
    if (n < length_) length_ = n;
    return *this;
  }
  // Appends blanks until the string is n characters long (at most N).
  constexpr BasicPString& PadTo(std::uint8_t n) {
    while (length_ < n && length_ < kMaxLength) chars_[length_++] = ' ';
    return *this;
  }
  // Inserts text before the 0-based position pos (pos >= Length() appends);
  // what is pushed past N characters is lost.
  template <std::uint8_t M>
  constexpr BasicPString& Insert(const BasicPString<M>& text, std::uint8_t pos) {
    if (pos > length_) pos = length_;
    BasicPString result;
    for (std::uint8_t i = 0; i < pos; ++i) result.Append(chars_[i]);
    result.Append(text);
    for (std::uint8_t i = pos; i < length_; ++i) result.Append(chars_[i]);
    *this = result;
    return *this;
  }
  constexpr BasicPString& Insert(const char* text, std::uint8_t pos) {
    return Insert(BasicPString(text), pos);
  }
  // The count characters from the 0-based position start (fewer at the end).
  constexpr BasicPString Sub(std::uint8_t start, std::uint8_t count) const {
    BasicPString result;
    for (unsigned i = start; i < length_ && i < unsigned{start} + count; ++i) {
      result.Append(chars_[i]);
    }
    return result;
  }
  template <std::uint8_t M>
  constexpr bool StartsWith(const BasicPString<M>& prefix) const {
    if (prefix.Length() > length_) return false;
    for (std::uint8_t i = 0; i < prefix.Length(); ++i) {
      if (chars_[i] != prefix[i]) return false;
    }
    return true;
  }
  constexpr bool StartsWith(const char* prefix) const { return StartsWith(BasicPString(prefix)); }

 private:
  std::uint8_t length_ = 0;
  char chars_[kMaxLength] = {};
};

template <std::uint8_t N, std::uint8_t M>
constexpr bool operator==(const BasicPString<N>& a, const BasicPString<M>& b) {
  if (a.Length() != b.Length()) return false;
  for (std::uint8_t i = 0; i < a.Length(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}
template <std::uint8_t N>
constexpr bool operator==(const BasicPString<N>& a, const char* b) {
  return a == BasicPString<N>(b);
}

// Any string DOS, a file or the screen can give.
using PString = BasicPString<255>;
// An 8.3 name as a directory search gives it, with room for the NUL that
// DOS takes after a name.
using NameString = BasicPString<13>;
// The start path of a scan.
using StartPathString = BasicPString<64>;
// A full path: drive, colon and the 64 characters DOS allows a directory,
// with a backslash and an 8.3 name after it.
using PathString = BasicPString<81>;
// A line of the screen between the frame's sides (result and tree lines
// take 76 of its characters).
using LineString = BasicPString<78>;

// Decimal form of a 16-bit signed number, no leading blanks.
constexpr BasicPString<6> DecimalText(std::int16_t value) {
  BasicPString<6> digits;
  std::int32_t v = value;
  bool negative = v < 0;
  if (negative) v = -v;
  do {
    digits.Append(static_cast<char>('0' + v % 10));
    v /= 10;
  } while (v != 0);
  BasicPString<6> result;
  if (negative) result.Append('-');
  for (std::uint8_t i = digits.Length(); i > 0; --i) result.Append(digits[i - 1]);
  return result;
}

}  // namespace zub
