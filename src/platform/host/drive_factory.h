// Where the drive kinds meet: the drive behind a mount, by what its source
// is. The DOS services use it; no drive kind includes it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/host/dos_drive.h"

namespace zub::host {

// Opens the drive behind a mount: the mount's own drive when it has one, a
// host folder gives a folder drive, a regular file an image drive. Null with a one-line message naming the
// source when it is missing, unreadable or of an unknown kind. For a
// regular file it calls OpenImageDrive (platform/host/fat/image_drive.h).
std::unique_ptr<DosDrive> OpenDrive(const DriveMount& mount, std::string& error);

// Checks that every mount can be opened (the source exists and is of a known
// kind, no letter twice); returns a one-line message naming the problem, or
// an empty string. Each drive that opens but can never be read adds a line
// to unreadable ("C: cannot be read: ...").
std::string CheckDriveMounts(const std::vector<DriveMount>& mounts,
                             std::vector<std::string>* unreadable = nullptr);

}  // namespace zub::host
