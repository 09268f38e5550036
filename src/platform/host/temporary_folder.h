// Private temporary folders under $TMPDIR (else /tmp), removed with all they
// hold. The name carries the process id, so that the folders a killed run
// left are known and removed by the next run (RemoveLeftTemporaryFolders).
#pragma once

#include <memory>
#include <string>

namespace zub::host {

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

// Removes the temporary folders of runs whose process is gone.
void RemoveLeftTemporaryFolders();

}  // namespace zub::host
