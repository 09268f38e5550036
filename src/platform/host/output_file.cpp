#include "platform/host/output_file.h"

#include <cerrno>
#include <cstring>

namespace zub::host {

OutputFile::OutputFile(const std::string& path, const char* mode)
    : path_(path), file_(std::fopen(path.c_str(), mode)) {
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
  file_ = nullptr;
  return failure_;
}

}  // namespace zub::host
