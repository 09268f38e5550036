// A file the host writes for the user (the screen dump, the WAV file, the
// report): every write, flush and the close are checked, and the first
// failure is kept, so that the end of a run can say which output is
// incomplete instead of ending as if all went well.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace zub::host {

class OutputFile {
 public:
  // mode as for fopen ("w", "wb", "a"); ok() tells whether it opened.
  OutputFile(const std::string& path, const char* mode);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool ok() const { return file_ != nullptr; }
  const std::string& path() const { return path_; }
  // The descriptor beneath, for a last write where the stream cannot be
  // used (a signal handler); -1 when not open.
  int descriptor() const;

  void Write(const void* data, std::size_t bytes);
  void Write(const std::string& text) { Write(text.data(), text.size()); }
  void SeekTo(long offset, int whence);
  void Flush();
  // Closes the file; later calls do nothing. The failure text ("No space
  // left on device"), or empty when every step so far worked.
  const std::string& Close();
  const std::string& failure() const { return failure_; }

 private:
  void Check(bool worked);

  std::string path_;
  std::FILE* file_ = nullptr;
  std::string failure_;
};

}  // namespace zub::host
