// What a batch PATH holds: the drives to scan it as, found by content and
// extension.
#pragma once

#include <string>
#include <vector>

namespace zub::launcher {

enum class SourceKind {
  kFolder,      // a host folder, scanned as a folder drive
  kRawImage,    // a raw floppy or hard-disk image
  kDskImage,    // an ImageDisk, TeleDisk or CopyQM image, read through dsktrans
  kArchive,     // a software archive, scanned as a read-only drive
  kUnknown,     // a file of none of these kinds
};

// The kind of a host file or folder (links are not followed: a link is
// kUnknown). A file is an image or an archive when its extension or its
// first bytes say so.
SourceKind KindOf(const std::string& path);

// The dsktrans type of an ImageDisk, TeleDisk or CopyQM file ("imd",
// "tele", "copyqm"), by its first bytes, else by its extension; empty when
// it is none of them.
std::string DskTypeOf(const std::string& path);

// The images and archives below a folder (not the folder itself), in the
// byte order of their paths, each the folder's path as given and the path
// below it; links are not followed, and a directory that cannot be opened
// is left out. Searched on a few threads of its own. With images_only, the
// archives are left out.
std::vector<std::string> ContainersBelow(const std::string& folder, bool images_only);

}  // namespace zub::launcher
