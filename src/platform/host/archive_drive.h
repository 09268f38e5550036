// A software archive (ZIP, LHA, 7z, tar and its compressions) as a drive:
// its members are unpacked through libarchive into a private temporary
// folder, which is then mounted read-only as a folder drive, so the members
// show with the folder drive's 8.3 aliases and in its order.
//
// Only regular files and directories are unpacked; links, devices and
// members whose names climb out of the folder (absolute, "..") are left
// out. The whole unpacked size and the number of members are bounded, so
// that no archive can fill the disk.
#pragma once

#include <memory>
#include <string>

#include "platform/host/temporary_folder.h"

namespace zub::host {

class UnpackedArchive {
 public:
  // Null with a one-line message naming the archive when it cannot be read
  // whole (truncated, damaged, not an archive, past the bounds); nothing is
  // left behind then.
  static std::unique_ptr<UnpackedArchive> Unpack(const std::string& archive, std::string& error);
  UnpackedArchive(const UnpackedArchive&) = delete;
  UnpackedArchive& operator=(const UnpackedArchive&) = delete;

  // The folder that holds the members.
  const std::string& folder() const { return folder_->path(); }
  // A host path below folder() -> the member's path inside the archive
  // ("GAMES/X.COM"), or empty for a path outside the folder.
  std::string MemberOf(const std::string& host_path) const;

 private:
  explicit UnpackedArchive(std::unique_ptr<TemporaryFolder> folder)
      : folder_(std::move(folder)) {}
  std::unique_ptr<TemporaryFolder> folder_;
};

}  // namespace zub::host
