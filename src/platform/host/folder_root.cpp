/*
 * Turns a host path into one relative to the held folder descriptor and opens it from there, so
 * the lookup begins at that directory even if its path has since been renamed. Open first checks
 * by device and inode that the path still names the folder, then both entry points cut the prefix
 * off and try openat2, with a walk over the components as the fallback. OpenParent and Stat go
 * through Open and so share its check. Failures come back as -1 or false with errno telling why.
 */
#include "platform/host/folder_root.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cerrno>
#include <string_view>

namespace zub::host {

namespace {

// Set once the kernel has shown it has no openat2 (or a filter refuses it).
std::atomic<bool> openat2_missing{false};
std::atomic<bool> openat2_wanted{true};

// A descriptor closed when it goes out of scope.
class HeldFd {
 public:
  explicit HeldFd(int fd) : fd_(fd) {}
  ~HeldFd() {
    if (fd_ >= 0) close(fd_);
  }
  HeldFd(const HeldFd&) = delete;
  HeldFd& operator=(const HeldFd&) = delete;
  int get() const { return fd_; }
  void Reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// An empty component comes from a doubled or trailing slash; ".." would let the walk climb out of
// the folder.
bool IsPlainComponent(std::string_view component) {
  return !component.empty() && component != "." && component != "..";
}

}  // namespace

FolderRoot::FolderRoot(std::string real)
    : real_(std::move(real)),
      fd_(open(real_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {
  struct stat st {};
  if (fd_ >= 0 && fstat(fd_, &st) == 0) {
    device_ = st.st_dev;
    inode_ = st.st_ino;
  }
}

bool FolderRoot::StillThere() const {
  struct stat st {};
  // Without following links, a link put in the folder's place shows its own inode and so does not
  // match.
  return fstatat(AT_FDCWD, real_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         st.st_dev == device_ && st.st_ino == inode_;
}

FolderRoot::~FolderRoot() {
  if (fd_ >= 0) close(fd_);
}

void FolderRoot::UseOpenat2(bool use) { openat2_wanted = use; }

bool FolderRoot::Relative(const std::string& path, std::string& relative) const {
  if (path == real_) {
    relative.assign(1, '.');
    return true;
  }
  // The folder's path and a slash ("/" alone for the root of the host).
  const std::size_t prefix = real_ == "/" ? 1 : real_.size() + 1;
  // The slash test keeps out siblings that share the prefix: for "/srv/c" prefix is 7, so
  // "/srv/c/A" gives "A", while "/srv/cd/x" has 'd' at index 6 and fails.
  const bool below = path.size() > prefix && path.starts_with(real_) && path[prefix - 1] == '/';
  if (!below) return false;
  relative.assign(path, prefix, std::string::npos);
  return true;
}

int FolderRoot::Open(const std::string& path, int flags, mode_t mode) const {
  if (!StillThere()) {
    errno = ENOENT;
    return -1;
  }
  return OpenInChecked(path, flags, mode);
}

int FolderRoot::OpenInChecked(const std::string& path, int flags, mode_t mode) const {
  std::string relative;
  if (!Relative(path, relative)) {
    errno = EXDEV;
    return -1;
  }
  return OpenRelative(relative, flags, mode);
}

int FolderRoot::OpenParent(const std::string& path, std::string& name) const {
  const std::size_t slash = path.rfind('/');
  std::string relative;
  // The folder itself is refused because its parent lies outside the handle.
  if (slash == std::string::npos || !Relative(path, relative) || relative == ".") {
    errno = EXDEV;
    return -1;
  }
  name = path.substr(slash + 1);
  const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
  return Open(parent, O_RDONLY | O_DIRECTORY);
}

bool FolderRoot::Stat(const std::string& path, struct stat& st) const {
  // O_PATH asks for no read permission on the object, and fstat works on such a descriptor.
  HeldFd fd(Open(path, O_PATH));
  return fd.get() >= 0 && fstat(fd.get(), &st) == 0;
}

int FolderRoot::OpenRelative(const std::string& relative, int flags, mode_t mode) const {
  flags |= O_CLOEXEC | O_NOFOLLOW;
  if (openat2_wanted && !openat2_missing) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd = syscall(SYS_openat2, fd_, relative.c_str(), &how, sizeof how);
    // Errors about the path itself, such as ENOENT, are final; only a refusal of the call leads to
    // the walk. ENOSYS alone is remembered, so after EPERM or E2BIG the next open tries openat2
    // again.
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM && errno != E2BIG)) {
      return static_cast<int>(fd);
    }
    if (errno == ENOSYS) openat2_missing = true;
  }
  return WalkComponents(relative, flags, mode);
}

int FolderRoot::WalkComponents(const std::string& relative, int flags, mode_t mode) const {
  if (relative == ".") return openat(fd_, ".", flags, mode);
  // A duplicate, since Reset and the destructor close what they hold and fd_ must outlive the
  // walk.
  HeldFd dir(dup(fd_));
  if (dir.get() < 0) return -1;
  std::string_view rest = relative;
  for (;;) {
    const std::size_t slash = rest.find('/');
    const std::string component(rest.substr(0, slash));
    if (!IsPlainComponent(component)) {
      errno = EXDEV;
      return -1;
    }
    if (slash == std::string_view::npos) return openat(dir.get(), component.c_str(), flags, mode);
    // A directory on the way, never a link: O_PATH with O_NOFOLLOW opens a
    // link itself, which the check below turns away.
    const int next = openat(dir.get(), component.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return -1;
    dir.Reset(next);
    struct stat st {};
    if (fstat(dir.get(), &st) != 0) return -1;
    if (!S_ISDIR(st.st_mode)) {
      errno = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
      return -1;
    }
    // Drops the component and its slash: "GAMES/OLD/A" becomes "OLD/A", looked up in the directory
    // just opened.
    rest.remove_prefix(slash + 1);
  }
}

}  // namespace zub::host
