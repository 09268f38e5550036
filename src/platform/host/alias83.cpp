#include "platform/host/alias83.h"

#include <algorithm>
#include <numeric>
#include <set>

#include "platform/host/dos_names.h"

namespace zub::host {

namespace {

using Taken = std::set<std::string>;

std::string UpperCase(std::string text) {
  for (char& c : text) c = AsciiUpper(c);
  return text;
}

// Keeps the characters DOS allows, upper-cased, others as '_', blanks and
// dots dropped, at most limit characters.
std::string AliasPart(const std::string& part, std::size_t limit) {
  std::string out;
  for (char c : part) {
    if (out.size() == limit) break;
    if (c == ' ' || c == '.') continue;
    const auto u = static_cast<unsigned char>(AsciiUpper(c));
    out.push_back(IsDosNameChar(u) ? static_cast<char>(u) : '_');
  }
  return out;
}

// The first free numbered alias; is_taken tells the names in use.
template <typename IsTaken>
std::string AliasFor(const std::string& host_name, const IsTaken& is_taken) {
  std::size_t first = host_name.find_first_not_of(". ");
  std::string name = first == std::string::npos ? std::string() : host_name.substr(first);
  std::size_t dot = name.rfind('.');
  std::string stem = AliasPart(name.substr(0, dot), 6);
  std::string ext = dot == std::string::npos ? std::string() : AliasPart(name.substr(dot + 1), 3);
  if (stem.empty()) stem = "_";
  for (unsigned n = 1;; ++n) {
    std::string tail = "~" + std::to_string(n);
    std::string candidate = stem.substr(0, std::min(stem.size(), 8 - tail.size())) + tail;
    if (!ext.empty()) candidate += "." + ext;
    if (!is_taken(candidate)) return candidate;
  }
}

// Valid 8.3 names keep their upper-case form, the first in byte order of
// twins that differ in case only among them; the rest get aliases, in byte
// order.
std::vector<std::string> NamesInByteOrder(const std::vector<std::string>& host_names) {
  std::vector<std::size_t> order(host_names.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return host_names[a] < host_names[b]; });
  std::vector<std::string> dos(host_names.size());
  Taken taken;
  for (std::size_t i : order) {
    if (!IsValid83(host_names[i])) continue;
    std::string upper = UpperCase(host_names[i]);
    if (taken.insert(upper).second) dos[i] = upper;
  }
  for (std::size_t i : order) {
    if (!dos[i].empty()) continue;
    dos[i] = AliasFor(host_names[i], [&](const std::string& name) { return taken.count(name) != 0; });
    taken.insert(dos[i]);
  }
  return dos;
}

}  // namespace

std::vector<std::string> DosNamesFor(const std::vector<std::string>& host_names) {
  // Without twins among the valid names, their order does not matter: only
  // the names to alias are put in byte order.
  std::vector<std::string> dos(host_names.size());
  std::vector<std::size_t> to_alias;
  for (std::size_t i = 0; i < host_names.size(); ++i) {
    if (IsValid83(host_names[i])) {
      dos[i] = UpperCase(host_names[i]);
    } else {
      to_alias.push_back(i);
    }
  }
  std::vector<const std::string*> valid;
  valid.reserve(host_names.size() - to_alias.size());
  for (const std::string& name : dos) {
    if (!name.empty()) valid.push_back(&name);
  }
  auto by_text = [](const std::string* a, const std::string* b) { return *a < *b; };
  std::sort(valid.begin(), valid.end(), by_text);
  auto same_text = [](const std::string* a, const std::string* b) { return *a == *b; };
  if (std::adjacent_find(valid.begin(), valid.end(), same_text) != valid.end()) {
    return NamesInByteOrder(host_names);
  }
  if (to_alias.empty()) return dos;
  Taken taken;
  for (const std::string* name : valid) taken.insert(*name);
  std::sort(to_alias.begin(), to_alias.end(),
            [&](std::size_t a, std::size_t b) { return host_names[a] < host_names[b]; });
  for (std::size_t i : to_alias) {
    dos[i] = AliasFor(host_names[i], [&](const std::string& name) { return taken.count(name) != 0; });
    taken.insert(dos[i]);
  }
  return dos;
}

}  // namespace zub::host
