#include "platform/host/alias83.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <set>
#include <string>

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

// The parts an alias is made of: up to six characters of the stem and up
// to three of the last extension.
struct AliasBase {
  std::string stem;
  std::string ext;
  std::string Key() const { return stem + '.' + ext; }
};

AliasBase AliasBaseOf(const std::string& host_name) {
  std::size_t first = host_name.find_first_not_of(". ");
  std::string name = first == std::string::npos ? std::string() : host_name.substr(first);
  std::size_t dot = name.rfind('.');
  AliasBase base{
      AliasPart(name.substr(0, dot), 6),
      dot == std::string::npos ? std::string() : AliasPart(name.substr(dot + 1), kExtensionChars)};
  if (base.stem.empty()) base.stem = "_";
  return base;
}

// The first numbered alias from number n on that is not taken; n becomes
// the number after it. Names only ever get taken, so the numbers below n
// that were tried for the same base stay taken, and a folder of many names
// with one base is aliased in n log n steps, not n squared.
std::string AliasFor(const AliasBase& base, const Taken& taken, unsigned& n) {
  for (;; ++n) {
    std::string tail = "~" + std::to_string(n);
    std::string candidate =
        base.stem.substr(0, std::min(base.stem.size(), kNameChars - tail.size())) + tail;
    if (!base.ext.empty()) candidate += "." + base.ext;
    if (taken.count(candidate) == 0) {
      ++n;
      return candidate;
    }
  }
}

void SortByHostName(const std::vector<std::string>& host_names, std::vector<std::size_t>& indices) {
  std::sort(indices.begin(), indices.end(),
            [&](std::size_t a, std::size_t b) { return host_names[a] < host_names[b]; });
}

// Gives the names at indices that have no DOS name yet an alias each, in
// the order of indices.
void GiveAliases(const std::vector<std::string>& host_names, const std::vector<std::size_t>& indices,
                 std::vector<std::string>& dos, Taken& taken) {
  std::map<std::string, unsigned> next_number;  // of each base
  for (std::size_t i : indices) {
    if (!dos[i].empty()) continue;
    const AliasBase base = AliasBaseOf(host_names[i]);
    unsigned& n = next_number.try_emplace(base.Key(), 1u).first->second;
    dos[i] = AliasFor(base, taken, n);
    taken.insert(dos[i]);
  }
}

// Valid 8.3 names keep their upper-case form, the first in byte order of
// twins that differ in case only among them; the rest get aliases, in byte
// order.
std::vector<std::string> NamesInByteOrder(const std::vector<std::string>& host_names) {
  std::vector<std::size_t> order(host_names.size());
  std::iota(order.begin(), order.end(), 0);
  SortByHostName(host_names, order);
  std::vector<std::string> dos(host_names.size());
  Taken taken;
  for (std::size_t i : order) {
    if (!IsValid83(host_names[i])) continue;
    std::string upper = UpperCase(host_names[i]);
    if (taken.insert(upper).second) dos[i] = upper;
  }
  GiveAliases(host_names, order, dos, taken);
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
  Taken taken;
  for (const std::string& name : dos) {
    if (!name.empty() && !taken.insert(name).second) return NamesInByteOrder(host_names);
  }
  SortByHostName(host_names, to_alias);
  GiveAliases(host_names, to_alias, dos, taken);
  return dos;
}

}  // namespace zub::host
