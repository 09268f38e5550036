/*
 * Makes a private folder whose name holds the process id, and deletes it with its contents when
 * its object goes. A later sweep over the same root reads that id back and removes folders whose
 * process no longer exists. Both sides rely on the same prefix and the dash after the id.
 */
#include "platform/host/temporary_folder.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace zub::host {

namespace {

namespace fs = std::filesystem;

constexpr const char* kPrefix = "zub-temporary-";

std::string TemporaryRoot() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp";
}

// The process id in a folder name "zub-temporary-PID-XXXXXX", or 0.
pid_t OwnerOf(const std::string& name) {
  if (!name.starts_with(kPrefix)) return 0;
  const std::string rest = name.substr(std::strlen(kPrefix));
  char* end = nullptr;
  const long pid = std::strtol(rest.c_str(), &end, 10);
  // "zub-temporary-412-abcdef" gives 412: the number must be followed by a dash.
  return end != rest.c_str() && *end == '-' && pid > 0 ? static_cast<pid_t>(pid) : 0;
}

}  // namespace

std::unique_ptr<TemporaryFolder> TemporaryFolder::Make(std::string& error) {
  std::string pattern =
      TemporaryRoot() + "/" + kPrefix + std::to_string(getpid()) + "-XXXXXX";
  // mkdtemp fills in the X's in place, so pattern then holds the real path.
  if (mkdtemp(pattern.data()) == nullptr) {
    error = "cannot make a temporary folder: " + std::string(std::strerror(errno));
    return nullptr;
  }
  return std::unique_ptr<TemporaryFolder>(new TemporaryFolder(pattern));
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void RemoveLeftTemporaryFolders() {
  std::error_code error;
  for (fs::directory_iterator entry(TemporaryRoot(), error), end; !error && entry != end;
       entry.increment(error)) {
    const pid_t owner = OwnerOf(entry->path().filename().string());
    std::error_code ignored;
    // Signal 0 only asks whether the process exists; EPERM means it does, so only ESRCH counts as
    // gone.
    if (owner != 0 && kill(owner, 0) != 0 && errno == ESRCH &&
        fs::is_directory(entry->symlink_status(ignored))) {
      fs::remove_all(entry->path(), ignored);
    }
  }
}

}  // namespace zub::host
