#include "launcher/batch_dsk.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace zub::launcher {

namespace {

// A conversion of any floppy takes well under a second; a hostile image
// must not hold a job up for ever.
constexpr int kDsktransSeconds = 60;

bool Reap(pid_t child, int* status = nullptr) {
  int ignored = 0;
  while (waitpid(child, status != nullptr ? status : &ignored, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// True once the child has ended, false when it is still running after
// kDsktransSeconds (it is left to be reaped either way).
bool EndsInTime(pid_t child) {
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  if (fd < 0) return true;  // no pidfd: wait without a bound
  pollfd ready{fd, POLLIN, 0};
  int polled = 0;
  do {
    polled = poll(&ready, 1, kDsktransSeconds * 1000);
  } while (polled < 0 && errno == EINTR);
  close(fd);
  return polled != 0;
}

}  // namespace

std::string Dsktrans(const std::string& from_type, const std::string& from,
                     const std::string& to_type, const std::string& to) {
  std::vector<std::string> args = {"dsktrans", "-itype", from_type, "-otype", to_type, from, to};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, "dsktrans", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return "cannot run dsktrans (libdsk-utils): " + std::string(std::strerror(spawned));
  }
  if (!EndsInTime(child)) {
    kill(child, SIGKILL);
    Reap(child);
    return "dsktrans took longer than " + std::to_string(kDsktransSeconds) + " s over " + from;
  }
  int status = 0;
  if (!Reap(child, &status)) {
    return "cannot wait for dsktrans: " + std::string(std::strerror(errno));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::string();
  return "dsktrans could not copy " + from + " from " + from_type + " to " + to_type;
}

}  // namespace zub::launcher
