// The host folder of a folder drive as a directory handle, and every host
// path below it opened through that handle without following a symbolic
// link anywhere on the way: a folder swapped for a link to somewhere else
// after it was listed fails like a missing folder instead of leading out.
//
// The paths are the real paths the drive's listings hold (a link the
// listing found pointing inside the folder is already resolved there), so
// no link need be followed. The kernel resolves them with openat2(2)
// (RESOLVE_BENEATH, RESOLVE_NO_SYMLINKS) where it has it; elsewhere they
// are walked component by component with O_NOFOLLOW.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace zub::host {

class FolderRoot {
 public:
  // The folder at real (a real path, as RealPath gives it); ok() tells
  // whether it could be opened.
  explicit FolderRoot(std::string real);
  ~FolderRoot();
  FolderRoot(const FolderRoot&) = delete;
  FolderRoot& operator=(const FolderRoot&) = delete;

  bool ok() const { return fd_ >= 0; }
  const std::string& real() const { return real_; }

  // Opens path (the folder itself or a path below it) with open(2) flags
  // and mode; -1 with errno set on failure: ELOOP for a link on the way or
  // at the end, EXDEV for a path outside the folder, ENOENT once the
  // folder's path no longer leads to the folder the handle holds (it was
  // moved away or replaced).
  int Open(const std::string& path, int flags, mode_t mode = 0) const;
  // The same without looking first whether the folder's path still leads
  // to the folder: for a caller that opens a batch of paths and asked
  // StillThere() once before them. Nothing outside the folder the handle
  // holds can be reached either way.
  int OpenInChecked(const std::string& path, int flags, mode_t mode = 0) const;
  // Opens the directory holding path (not the folder itself) and gives
  // the last component in name.
  int OpenParent(const std::string& path, std::string& name) const;
  // The status of path, taken the same way; false with errno set.
  bool Stat(const std::string& path, struct stat& st) const;

  // Whether openat2(2) is tried first (tests turn it off to walk the
  // components as an older kernel would have them walked).
  static void UseOpenat2(bool use);

  // Whether the folder's path still names the directory the handle holds.
  bool StillThere() const;

 private:
  // path below the folder as a relative path ("." for the folder); false
  // when it is not below.
  bool Relative(const std::string& path, std::string& relative) const;
  int OpenRelative(const std::string& relative, int flags, mode_t mode) const;
  int WalkComponents(const std::string& relative, int flags, mode_t mode) const;

  std::string real_;
  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace zub::host
