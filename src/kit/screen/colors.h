// The text colours the program draws with, by their numbers.
#pragma once

#include <cstdint>

namespace zub::color {

inline constexpr std::uint8_t kBlack = 0;
inline constexpr std::uint8_t kCyan = 3;
inline constexpr std::uint8_t kLightGray = 7;
inline constexpr std::uint8_t kYellow = 14;
inline constexpr std::uint8_t kWhite = 15;
// Above 15: white (111 mod 16) with the blink attribute.
inline constexpr std::uint8_t kBlinkingWhite = 111;

}  // namespace zub::color

namespace zub::glyph {

inline constexpr char kMarkRight = '\x10';  // the selection markers
inline constexpr char kMarkLeft = '\x11';
inline constexpr char kLightShade = '\xB0';  // progress bar
inline constexpr char kMediumShade = '\xB1';
inline constexpr char kTreeBar = '\xB3';  // directory tree
inline constexpr char kTreeLast = '\xC0';
inline constexpr char kTreeBranch = '\xC3';
inline constexpr char kTreeDash = '\xC4';
inline constexpr char kFrameSide = '\xBA';  // double frame
inline constexpr char kFrameTopRight = '\xBB';
inline constexpr char kFrameBottomRight = '\xBC';
inline constexpr char kFrameBottomLeft = '\xC8';
inline constexpr char kFrameTopLeft = '\xC9';
inline constexpr char kFrameLine = '\xCD';
inline constexpr char kFullBlock = '\xDB';  // shadows
inline constexpr char kLowerHalf = '\xDC';
inline constexpr char kUpperHalf = '\xDF';

}  // namespace zub::glyph
