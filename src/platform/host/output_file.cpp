/*
 * Wraps a stdio stream so that the first failure's text stays in failure_. Each operation clears
 * errno, makes its stdio call and hands the result to Check; once file_ is null it does nothing.
 * The destructor runs Close too, so an explicit Close is needed only to learn the result.
 */
#include "platform/host/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zub::host {

namespace {

// fopen's file, opened without waiting: a pipe that no process reads is
// refused (ENXIO) instead of holding the start up for ever.
std::FILE* OpenWithoutWaiting(const std::string& path, const char* mode) {
  const int how = std::strchr(mode, 'a') != nullptr ? O_APPEND : O_TRUNC;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | how, 0666);
  if (fd < 0) return nullptr;
  const int flags = fcntl(fd, F_GETFL);
  std::FILE* file = nullptr;
  // Non-blocking mode served only the open; left on, a full pipe would fail writes with EAGAIN
  // instead of making them wait.
  if (flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) file = fdopen(fd, mode);
  if (file == nullptr) {
    // close may overwrite errno, which the constructor still needs for its failure text.
    const int error = errno;
    close(fd);
    errno = error;
  }
  return file;
}

}  // namespace

OutputFile::OutputFile(const std::string& path, const char* mode)
    : path_(path), file_(OpenWithoutWaiting(path, mode)) {
  if (file_ == nullptr) failure_ = std::strerror(errno);
}

OutputFile::~OutputFile() { Close(); }

void OutputFile::Check(bool worked) {
  if (!worked && failure_.empty()) failure_ = errno != 0 ? std::strerror(errno) : "write failed";
}

int OutputFile::descriptor() const { return file_ != nullptr ? fileno(file_) : -1; }

void OutputFile::Write(const void* data, std::size_t bytes) {
  if (file_ == nullptr || bytes == 0) return;
  errno = 0;
  Check(std::fwrite(data, 1, bytes, file_) == bytes);
}

void OutputFile::SeekTo(long offset, int whence) {
  if (file_ == nullptr) return;
  errno = 0;
  Check(std::fseek(file_, offset, whence) == 0);
}

void OutputFile::Flush() {
  if (file_ == nullptr) return;
  errno = 0;
  Check(std::fflush(file_) == 0);
}

const std::string& OutputFile::Close() {
  if (file_ == nullptr) return failure_;
  errno = 0;
  Check(std::fclose(file_) == 0);
  // fclose ends the stream even when it fails, so the pointer must not be used again.
  file_ = nullptr;
  return failure_;
}

}  // namespace zub::host
