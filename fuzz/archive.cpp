// A software archive of arbitrary bytes unpacked as the batch mode's
// archive drive unpacks it: members or a one-line refusal, never a crash,
// and nothing left behind once the drive is gone.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_machine.h"
#include "platform/host/archive_drive.h"

namespace {

// A member may unpack to this much here (the drive's own bound is the
// archive's total): past it the write fails and the archive is refused.
constexpr rlim_t kLargestMember = 16 * 1024 * 1024;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{kLargestMember, kLargestMember};
  setrlimit(RLIMIT_FSIZE, &limit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  char path[] = "/tmp/zub-fuzz-archive-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return 0;
  const bool written = write(fd, data, size) == static_cast<ssize_t>(size);
  close(fd);
  if (written) {
    std::string error;
    std::string folder;
    {
      const auto unpacked = zub::host::UnpackedArchive::Unpack(path, error);
      if (unpacked == nullptr && (error.empty() || error.find('\n') != std::string::npos)) {
        zub::fuzz::Fail("a refusal that is not one line");
      }
      if (unpacked != nullptr) folder = unpacked->folder();
    }
    if (!folder.empty() && fs::exists(folder)) zub::fuzz::Fail("the unpacked folder stayed");
  }
  std::remove(path);
  return 0;
}
