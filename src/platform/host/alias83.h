// DOS names for the host names of one folder. A host name that is a valid
// 8.3 name shows as its upper-case form; every other name (too long, a case
// twin of a name already shown, characters DOS does not allow) gets an alias
// in the NAME~1.EXT style. The result depends only on the set of host
// names, so it is the same in every run for the same folder.
#pragma once

#include <string>
#include <vector>

namespace zub::host {

// The DOS name of each host name, in the order given. Names are handed out
// in byte order of the host names: first every valid 8.3 name claims its
// upper-case form (the first of case twins wins), then the others get the
// first free alias: up to six characters of the name, "~N" and up to three
// characters of the last extension, with characters DOS does not allow as
// '_', leading dots and blanks dropped; the stem shrinks as N grows.
std::vector<std::string> DosNamesFor(const std::vector<std::string>& host_names);

}  // namespace zub::host
