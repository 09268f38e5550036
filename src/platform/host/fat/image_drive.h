// A DOS drive on a FAT disk image: a floppy image, or the first FAT
// partition of a hard-disk image. Every sector goes through the BIOS disk
// service of the machine (the handler on the vector), so a handler the
// program installs sees the drive's transfers.
#pragma once

#include <memory>
#include <string>

#include "platform/host/dos_drive.h"

namespace zub::host {

// Opens the image behind a mount and attaches its disk to mount.bios (a
// drive opened without a machine gets a BIOS of its own). Null with a
// one-line message naming the image when it is missing, unreadable, of an
// unknown format or truncated. A hard disk without a FAT volume opens as a
// drive whose every access fails as an unreadable disk does.
std::unique_ptr<DosDrive> OpenImageDrive(const DriveMount& mount, std::string& error);

}  // namespace zub::host
