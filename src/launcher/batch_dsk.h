// ImageDisk, TeleDisk and CopyQM images through libdsk's dsktrans: each is
// turned into a raw image in a temporary folder to be scanned (and
// cleaned), and a cleaned raw image back into its own format.
#pragma once

#include <memory>
#include <string>

namespace zub::launcher {

// A private folder under $TMPDIR (else /tmp), removed with all it holds.
class TemporaryFolder {
 public:
  // Null with the error when none can be made.
  static std::unique_ptr<TemporaryFolder> Make(std::string& error);
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  explicit TemporaryFolder(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// Copies the disk in from (of dsktrans type from_type) to to (of to_type),
// run without a shell, its output discarded. Empty, or what went wrong.
std::string Dsktrans(const std::string& from_type, const std::string& from,
                     const std::string& to_type, const std::string& to);

}  // namespace zub::launcher
