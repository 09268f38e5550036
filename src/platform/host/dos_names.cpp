#include "platform/host/dos_names.h"

#include <algorithm>
#include <cstring>

namespace zub::host {

std::string PathText(const PString& text) {
  const char* chars = text.Data();
  const char* end = std::find(chars, chars + text.Length(), '\0');
  while (end > chars && end[-1] == ' ') --end;
  return std::string(chars, end);
}

std::string CutTo83(const std::string& component) {
  if (component == "." || component == "..") return component;
  const std::size_t dot = component.find('.');
  const std::size_t stem = std::min<std::size_t>(dot == std::string::npos ? component.size() : dot, 8);
  std::string result(component, 0, stem);
  if (dot != std::string::npos) result.append(component, dot, 4);
  for (char& c : result) c = AsciiUpper(c);
  return result;
}

PathArgument ParsePathArgument(const std::string& text) {
  PathArgument parsed;
  std::string rest = text;
  if (rest.size() >= 2 && rest[1] == ':') {
    char letter = AsciiUpper(rest[0]);
    parsed.drive = letter >= 'A' && letter <= 'Z' ? letter - 'A' : kNoSuchDrive;
    rest = rest.substr(2);
  }
  if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) {
    parsed.from_root = true;
    rest = rest.substr(1);
  }
  std::size_t start = 0;
  while (start < rest.size()) {
    std::size_t end = rest.find_first_of("\\/", start);
    if (end == std::string::npos) end = rest.size();
    if (end > start) parsed.components.push_back(CutTo83(rest.substr(start, end - start)));
    start = end + 1;
  }
  return parsed;
}

bool ApplyComponents(std::vector<std::string>& directory,
                     const std::vector<std::string>& components) {
  for (const std::string& name : components) {
    if (name == ".") continue;
    if (name == "..") {
      if (directory.empty()) return false;
      directory.pop_back();
      continue;
    }
    directory.push_back(name);
  }
  return true;
}

std::string JoinPath(const std::vector<std::string>& components) {
  std::string out;
  for (const std::string& name : components) {
    if (!out.empty()) out.push_back('\\');
    out += name;
  }
  return out;
}

bool IsDosNameChar(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return c != '\0' && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

bool IsValid83(const std::string& name) {
  const std::size_t dot = name.find('.');
  const std::size_t base = std::min(dot, name.size());
  const std::size_t ext = dot == std::string::npos ? 0 : name.size() - dot - 1;
  if (base == 0 || base > 8 || ext > 3) return false;
  if (dot != std::string::npos && ext == 0) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (i != dot && !IsDosNameChar(static_cast<unsigned char>(AsciiUpper(name[i])))) return false;
  }
  return true;
}

FcbName FcbForm(const std::string& name) {
  FcbName fcb;
  fcb.fill(' ');
  if (name == "." || name == "..") {
    for (std::size_t i = 0; i < name.size(); ++i) fcb[i] = '.';
    return fcb;
  }
  std::size_t dot = name.find('.');
  auto fill = [&fcb](const std::string& part, std::size_t from, std::size_t width) {
    for (std::size_t i = 0; i < part.size() && i < width; ++i) {
      if (part[i] == '*') {
        for (std::size_t j = i; j < width; ++j) fcb[from + j] = '?';
        return;
      }
      fcb[from + i] = AsciiUpper(part[i]);
    }
  };
  fill(name.substr(0, dot), 0, 8);
  if (dot != std::string::npos) fill(name.substr(dot + 1), 8, 3);
  return fcb;
}

bool FcbMatches(const FcbName& pattern, const FcbName& name) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

}  // namespace zub::host
