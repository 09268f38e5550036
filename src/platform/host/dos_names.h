// DOS names on the host side: 8.3 names, the 11-character FCB form in which
// DOS matches search patterns, and the parsing of path arguments.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host/dos_drive.h"
#include "platform/host/limits.h"
#include "platform/pstring.h"

namespace zub::host {

// The upper case of a character as DOS names have it: only a to z change,
// whatever the host's locale (which would change the bytes of other
// characters in some code pages, and only in runs that set it).
inline char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A path argument as text: the characters up to a NUL or the end, with
// trailing blanks dropped (a view into text).
std::string_view PathText(const PString& text);

// A path argument split up: the drive (0 = A:, -1 when none was given,
// kNoSuchDrive for a character that is no drive letter), whether it starts
// at the root, and the rest: its components as typed, separated by
// backslashes or slashes.
inline constexpr int kNoSuchDrive = kDriveLetters;
struct PathArgument {
  int drive = -1;
  bool from_root = false;
  std::string_view components;
};
PathArgument ParsePathArgument(std::string_view text);

// Upper-cases a component and cuts it to eight characters of name and three
// of extension, as DOS does with a long name it is given.
std::string CutTo83(std::string_view component);

// Applies the components of a path argument to a directory, each cut to 8.3
// as DOS cuts it: "." stays, ".." goes up. False when ".." would go above
// the root.
bool ApplyComponents(DosPath& directory, std::string_view components);

// True when name (in any case) is a valid DOS 8.3 name: one to eight name
// characters, optionally a dot and one to three extension characters, all
// of them characters DOS allows in names.
bool IsValid83(const std::string& name);
// True for a character DOS allows in a name (upper-case form).
bool IsDosNameChar(unsigned char c);

using FcbName = std::array<char, kFcbNameBytes>;
// The FCB form of a name or pattern: name part and extension, blank-padded;
// '*' fills the rest of its part with '?'. "." and ".." keep their dots.
FcbName FcbForm(std::string_view name);
// DOS matching: '?' matches any character, a blank included.
bool FcbMatches(const FcbName& pattern, const FcbName& name);

}  // namespace zub::host
