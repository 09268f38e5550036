// The main menu driven from a key script as a user drives it: a script
// holds a byte a key, 0 and the scan code for an extended key.
#pragma once

#include <string>

namespace zub::test {

inline const std::string kDown = std::string("\0P", 2);  // 0 and scan code 80
// Down and Enter from the first item: SCAN, ASK & CLEAN, CLEAN.
inline const std::string kScan = kDown + kDown + "\r";
inline const std::string kAskAndClean = kDown + kDown + kDown + "\r";
inline const std::string kClean = kDown + kDown + kDown + kDown + "\r";
// Esc leaves the result list, up and Enter choose EXIT, a key closes the
// closing screen.
inline const std::string kLeave = "\x1bH\r ";

}  // namespace zub::test
