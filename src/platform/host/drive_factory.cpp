/*
 * Chooses a drive class by what stat reports of a mount's source, and tests a mount list by really
 * opening its drives one after another through the same function, dropping each before the next.
 */
#include "platform/host/drive_factory.h"

#include <sys/stat.h>

#include <cctype>

#include "platform/host/fat/image_drive.h"
#include "platform/host/folder_drive.h"

namespace zub::host {

std::unique_ptr<DosDrive> OpenDrive(const DriveMount& mount, std::string& error) {
  // A mount with its own opener never reaches stat, so its source is not looked at here.
  if (mount.open) return mount.open();
  struct stat st{};
  // stat follows symbolic links, so a link to a folder opens as a folder.
  if (stat(mount.source.c_str(), &st) != 0) {
    error = "no such folder or image: " + mount.source;
    return nullptr;
  }
  if (S_ISDIR(st.st_mode)) return FolderDrive::Open(mount.source, mount.read_only, mount.read_ahead, error);
  if (S_ISREG(st.st_mode)) return OpenImageDrive(mount, error);
  error = "not a folder or disk image of a known format: " + mount.source;
  return nullptr;
}

std::string CheckDriveMounts(const std::vector<DriveMount>& mounts,
                             std::vector<std::string>* unreadable) {
  bool seen[26] = {};
  for (const DriveMount& mount : mounts) {
    // c and C share slot 2 of seen; the cast matters because toupper is undefined for negative
    // char values.
    int letter = std::toupper(static_cast<unsigned char>(mount.letter));
    if (letter < 'A' || letter > 'Z') return std::string("not a drive letter: ") + mount.letter;
    if (seen[letter - 'A']) return std::string("two sources for drive ") + char(letter) + ":";
    seen[letter - 'A'] = true;
    std::string error;
    std::unique_ptr<DosDrive> drive = OpenDrive(mount, error);
    // Lines that earlier mounts added to unreadable stay there.
    if (drive == nullptr) return error;
    const std::string why = drive->WhyUnreadable();
    if (unreadable != nullptr && !why.empty()) {
      unreadable->push_back(std::string(1, static_cast<char>(letter)) + ": cannot be read: " + why);
    }
  }
  return std::string();
}

}  // namespace zub::host
