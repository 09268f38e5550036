/*
 * Creates marked temporary files, puts them in the place of their targets by rename, recognises
 * those left by ended processes, and copies file contents with their holes. MakeIn comes first and
 * marks the file, the caller fills it through fd(), and Replace links it if it has no name yet and
 * renames it. The member name_ records whether a directory entry exists that the destructor must
 * remove. Failures are reported through errno, so cleanup on the way out must preserve it.
 */
#include "platform/host/temporary_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zub::host {

namespace {

// Process id and counter give names such as .~zub4711.3. The atomic counter keeps threads apart.
// Nothing is reserved here: O_EXCL or linkat refuses a name that exists.
std::string FreshName() {
  static std::atomic<unsigned> counter{0};
  return kTemporaryPrefix + std::to_string(getpid()) + "." + std::to_string(++counter);
}

// The mark's value: the process id in decimal.
constexpr std::size_t kMarkBytes = 24;

bool ProcessGone(const char* mark, ssize_t size) {
  if (size <= 0 || static_cast<std::size_t>(size) >= kMarkBytes) return false;
  // The mark is stored without a terminator; the zeroed buffer, with size below kMarkBytes,
  // supplies the one strtol needs.
  char text[kMarkBytes] = {};
  std::memcpy(text, mark, static_cast<std::size_t>(size));
  char* end = nullptr;
  const long pid = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || pid <= 0 || pid == getpid()) return false;
  // Signal 0 only tests for existence. Only ESRCH proves that the process is gone; EPERM means it
  // runs under another user.
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Copies count bytes at offset by reads and writes.
bool CopyRange(int from, int to, off_t offset, off_t count) {
  char buffer[64 * 1024];
  while (count > 0) {
    const ssize_t got = pread(from, buffer, static_cast<std::size_t>(std::min<off_t>(count, sizeof buffer)), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = EIO;  // the file shrank under us
      return false;
    }
    // pwrite may take fewer bytes than asked, so the rest is offered again at the matching offset.
    for (ssize_t put = 0; put < got;) {
      const ssize_t wrote = pwrite(to, buffer + put, static_cast<std::size_t>(got - put), offset + put);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) return false;
      put += wrote;
    }
    offset += got;
    count -= got;
  }
  return true;
}

// One data extent, by the kernel where it can.
bool CopyExtent(int from, int to, off_t offset, off_t count, bool& kernel) {
  // kernel belongs to the caller and stays false once the call proves unusable, so later extents
  // go straight to CopyRange. As offset and count move with each success, CopyRange takes over
  // exactly where the kernel stopped.
  while (kernel && count > 0) {
    loff_t in = offset;
    loff_t out = offset;
    const ssize_t moved = copy_file_range(from, &in, to, &out, static_cast<std::size_t>(count), 0);
    if (moved < 0 && errno == EINTR) continue;
    if (moved < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
      kernel = false;
      break;
    }
    if (moved <= 0) {
      if (moved == 0) errno = EIO;
      return false;
    }
    offset += moved;
    count -= moved;
  }
  return count == 0 || CopyRange(from, to, offset, count);
}

}  // namespace

TemporaryFile::~TemporaryFile() {
  if (fd_ < 0) return;
  // An unnamed file vanishes with its last descriptor; a named one needs this unlink.
  if (!name_.empty()) unlinkat(dir_fd_, name_.c_str(), 0);
  close(fd_);
}

bool TemporaryFile::MakeIn(int dir_fd) {
  dir_fd_ = dir_fd;
  fd_ = openat(dir_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
  // These are the errors by which a file system or kernel without O_TMPFILE shows itself. Others,
  // such as EACCES, are final.
  if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    const std::string name = FreshName();
    fd_ = openat(dir_fd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                 S_IRUSR | S_IWUSR);
    if (fd_ >= 0) name_ = name;
  }
  if (fd_ < 0) return false;
  if (!Mark()) {
    // unlinkat and close may overwrite errno, and the caller is to see why the marking failed.
    const int error = errno;
    if (!name_.empty()) unlinkat(dir_fd_, name_.c_str(), 0);
    close(fd_);
    fd_ = -1;
    name_.clear();
    errno = error;
    return false;
  }
  return true;
}

// Without extended attributes there is no mark to give; anything else that
// fails to write it fails the file.
bool TemporaryFile::Mark() {
  const std::string pid = std::to_string(getpid());
  if (fsetxattr(fd_, kTemporaryMark, pid.data(), pid.size(), 0) == 0) return true;
  return errno == ENOTSUP;
}

bool TemporaryFile::LinkAs(const std::string& name) {
  // Following this link leads linkat to the open file itself, which has no path of its own.
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  if (linkat(AT_FDCWD, self.c_str(), dir_fd_, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    if (errno != ENOENT) return false;
    // No /proc: the descriptor itself (which needs privileges on older kernels).
    if (linkat(fd_, "", dir_fd_, name.c_str(), AT_EMPTY_PATH) != 0) return false;
  }
  name_ = name;
  return true;
}

bool TemporaryFile::Replace(const std::string& name, const std::string& linked_name) {
  if (name_.empty()) {
    const std::string as = linked_name.empty() ? FreshName() : linked_name;
    bool linked = LinkAs(as);
    // The name taken: by a leftover of a killed run, which goes, or by a
    // user's file, which stays; a fresh name then.
    if (!linked && errno == EEXIST && !linked_name.empty()) {
      // The first LinkAs runs only if the leftover was really removed; in the other cases the
      // fresh name is used.
      linked = (RemoveIfLeftover(dir_fd_, as.c_str()) && LinkAs(as)) || LinkAs(FreshName());
    }
    if (!linked) return false;
  }
  // On failure name_ stays set, so a retry skips the linking and the destructor removes the entry.
  if (renameat(dir_fd_, name_.c_str(), dir_fd_, name.c_str()) != 0) return false;
  // The entry now belongs to the target; the destructor must no longer unlink anything.
  name_.clear();
  // Asks for the rename itself to reach the disk. It has already taken effect, so the result stays
  // true whatever fsync returns.
  fsync(dir_fd_);
  return true;
}

bool IsMarkedTemporary(int dir_fd, const char* name, bool& gone) {
  gone = false;
  // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps a FIFO without a writer from blocking
  // the open.
  const int fd = openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{};
  char mark[kMarkBytes];
  const ssize_t size = fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
                           ? fgetxattr(fd, kTemporaryMark, mark, sizeof mark)
                           : -1;
  close(fd);
  if (size < 0) return false;
  // A mark that does not read as a process id still counts as a mark, but gone stays false and the
  // file is kept.
  gone = ProcessGone(mark, size);
  return true;
}

bool RemoveIfLeftover(int dir_fd, const char* name) {
  bool gone = false;
  return IsMarkedTemporary(dir_fd, name, gone) && gone && unlinkat(dir_fd, name, 0) == 0;
}

bool CopyKeepingHoles(int from, int to, off_t size, bool& reflinked) {
  reflinked = ioctl(to, FICLONE, from) == 0;
  if (reflinked) return true;
  bool kernel = true;
  // With size 12288 and data only from 4096 to 8192, the first pass copies those 4096 bytes, the
  // second finds no more data, and ftruncate sets the full length. lseek moves the offset of from,
  // which does no harm because the copying passes explicit offsets.
  for (off_t at = 0; at < size;) {
    off_t data = lseek(from, at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;  // only a hole is left
    if (data < 0) data = at;                 // no hole support: all of it is data
    off_t hole = lseek(from, data, SEEK_HOLE);
    if (hole < 0) hole = size;
    hole = std::min(hole, size);
    // Data that begins at or past size lies outside the range to copy.
    if (data >= hole) break;
    if (!CopyExtent(from, to, data, hole - data, kernel)) return false;
    at = hole;
  }
  // Gives the file its trailing hole, which no write has reached.
  return ftruncate(to, size) == 0;
}

}  // namespace zub::host
