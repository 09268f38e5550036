/*
 * Parses DOS path arguments and brings file names into the forms DOS compares. A path goes through
 * PathText, ParsePathArgument and ApplyComponents in turn, the last cutting names with CutTo83 as
 * it walks a DosPath. The first two return views, so the original text must outlive their results.
 * Searches instead use FcbForm on pattern and name and compare the two with FcbMatches.
 */
#include "platform/host/dos_names.h"

#include <algorithm>
#include <cstring>

namespace zub::host {

std::string_view PathText(const PString& text) {
  const char* chars = text.Data();
  const char* end = std::find(chars, chars + text.Length(), '\0');
  while (end > chars && end[-1] == ' ') --end;
  return std::string_view(chars, static_cast<std::size_t>(end - chars));
}

std::string CutTo83(std::string_view component) {
  if (component == "." || component == "..") return std::string(component);
  char cut[kFcbNameBytes + 1];
  std::size_t length = 0;
  std::size_t i = 0;
  for (; i < component.size() && component[i] != '.'; ++i) {
    // Characters past the eighth are skipped, but the loop goes on to find the dot.
    if (i < kNameChars) cut[length++] = AsciiUpper(component[i]);
  }
  // Copies the dot and up to three characters: "longfilename.text" has its dot at 12, so end is 16
  // and the result is "LONGFILE.TEX". Without a dot i is already at the end and nothing is added.
  for (const std::size_t end = std::min(component.size(), i + 1 + kExtensionChars); i < end; ++i) {
    cut[length++] = AsciiUpper(component[i]);
  }
  return std::string(cut, length);
}

PathArgument ParsePathArgument(std::string_view text) {
  PathArgument parsed;
  if (text.size() >= 2 && text[1] == ':') {
    char letter = AsciiUpper(text[0]);
    parsed.drive = letter >= 'A' && letter <= 'Z' ? letter - 'A' : kNoSuchDrive;
    text.remove_prefix(2);
  }
  if (!text.empty() && (text[0] == '\\' || text[0] == '/')) {
    parsed.from_root = true;
    text.remove_prefix(1);
  }
  parsed.components = text;
  return parsed;
}

// Doubled and trailing separators give empty components, which are skipped. On false, directory
// keeps the steps applied so far, so a caller that needs the old one must pass a copy.
bool ApplyComponents(DosPath& directory, std::string_view components) {
  std::size_t start = 0;
  while (start < components.size()) {
    const std::size_t end = std::min(components.find_first_of("\\/", start), components.size());
    const std::string_view typed = components.substr(start, end - start);
    start = end + 1;
    // Cutting keeps "." and "..", and makes neither of anything else.
    if (typed.empty() || typed == ".") continue;
    if (typed == "..") {
      if (directory.IsRoot()) return false;
      directory.Pop();
      continue;
    }
    directory.Push(CutTo83(typed));
  }
  return true;
}

bool IsDosNameChar(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the terminating NUL of its string, hence the separate test for it.
  return c != '\0' && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

bool IsValid83(const std::string& name) {
  // This is the first dot; a second one fails in the loop below, as a dot is no name character.
  const std::size_t dot = name.find('.');
  const std::size_t base = std::min(dot, name.size());
  const std::size_t ext = dot == std::string::npos ? 0 : name.size() - dot - 1;
  if (base == 0 || base > kNameChars || ext > kExtensionChars) return false;
  if (dot != std::string::npos && ext == 0) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (i != dot && !IsDosNameChar(static_cast<unsigned char>(AsciiUpper(name[i])))) return false;
  }
  return true;
}

FcbName FcbForm(std::string_view name) {
  FcbName fcb;
  fcb.fill(' ');
  if (name == "." || name == "..") {
    for (std::size_t i = 0; i < name.size(); ++i) fcb[i] = '.';
    return fcb;
  }
  std::size_t dot = name.find('.');
  auto fill = [&fcb](std::string_view part, std::size_t from, std::size_t width) {
    for (std::size_t i = 0; i < part.size() && i < width; ++i) {
      if (part[i] == '*') {
        for (std::size_t j = i; j < width; ++j) fcb[from + j] = '?';
        return;
      }
      fcb[from + i] = AsciiUpper(part[i]);
    }
  };
  fill(name.substr(0, dot), 0, kNameChars);
  if (dot != std::string::npos) fill(name.substr(dot + 1), kNameChars, kExtensionChars);
  return fcb;
}

// A '?' is a wildcard in pattern but an ordinary character in name, so the arguments cannot be
// swapped.
bool FcbMatches(const FcbName& pattern, const FcbName& name) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

}  // namespace zub::host
