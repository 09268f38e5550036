// ZUB's own texts: the title box, the distributor box and the closing
// screen. Fixed at build time; the integrity check guards the title texts.
#pragma once

#include <cstdint>

namespace zub {

inline constexpr std::uint8_t kAdvertisementRows = 21;  // closing screen rows 2-22

struct BrandingSettings {
  const char* title;                // at most 36 characters
  const char* company;              // at most 33, shown after "BY "
  const char* contact;              // at most 30; empty: not shown
  const char* distributor[3];       // at most 39 each
  const char* credit;               // padded or cut to 36, after "Developed by "
  // Lines of the closing screen from row 2, at most 78 characters each;
  // nullptr ends the block early.
  const char* advertisement[kAdvertisementRows];
};

inline constexpr BrandingSettings kBranding = {
    "ZUB 1.0  VIRUS SCANNER & CLEANER",
    "THE ZUB DEVELOPERS",
    "free and open software",
    {"Free to copy, use and pass on.",
     "Built in: file, boot & memory viruses.",
     "No update files: all signatures inside."},
    "the ZUB developers, free software",
    {"",
     "   ZUB scans memory, the boot area and every program below a directory",
     "   for the viruses listed under LIST, and removes them.",
     "",
     "   Keep a write-protected boot diskette and backups of your programs.",
     nullptr},
};

}  // namespace zub
