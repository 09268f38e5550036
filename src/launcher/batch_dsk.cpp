/*
 * Runs dsktrans as a child process to copy a disk from one image type to another, within a time
 * limit and an optional stop. Dsktrans builds the argument list, Spawn starts the child,
 * AwaitChild watches it and Reap collects its status. Once a child has started, each way out goes
 * through Reap, after a kill if the wait was cut short. Only an exit code of 0 counts as done.
 */
#include "launcher/batch_dsk.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

extern char** environ;

namespace zub::launcher {

namespace {

enum class Wait { kEnded, kTooLong, kStopped };

// Tries again when a signal interrupts waitpid; on another failure it returns false with errno
// still set for the caller's message.
bool Reap(pid_t child, int* status = nullptr) {
  int ignored = 0;
  while (waitpid(child, status != nullptr ? status : &ignored, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Waits until the child ends, the limit passes or the stop comes (the
// child is left to be reaped either way).
Wait AwaitChild(pid_t child, const DsktransBounds& bounds) {
  // A pidfd polls readable when the child ends, so one poll can watch the child and the stop
  // together.
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  if (fd < 0) return Wait::kEnded;  // no pidfd: wait without a bound
  pollfd ready[2] = {{fd, POLLIN, 0}, {bounds.stop_fd, POLLIN, 0}};
  const nfds_t count = bounds.stop_fd >= 0 ? 2 : 1;
  // Fixed once, so that a poll restarted after EINTR gets only the time left, not the whole limit
  // again.
  const auto deadline = std::chrono::steady_clock::now() + bounds.limit;
  Wait wait = Wait::kEnded;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Held at 0 or above, since poll takes a negative timeout as no timeout at all.
    const int polled = poll(ready, count, static_cast<int>(std::max<std::int64_t>(0, left.count())));
    if (polled < 0 && errno == EINTR) continue;
    if (polled == 0) wait = Wait::kTooLong;
    // A child that has ended wins over a stop that arrives with it, so its exit status still
    // decides.
    if (polled > 0 && ready[0].revents == 0) wait = Wait::kStopped;
    break;  // ended, or poll failed: wait for the end without a bound
  }
  close(fd);
  return wait;
}

// dsktrans in a process group of its own, with the signals as a fresh
// process has them (the batch blocks SIGINT and SIGTERM in its threads).
int Spawn(pid_t& child, std::vector<char*>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &stops);
  posix_spawnattr_setpgroup(&attributes, 0);
  // Without these flags posix_spawnp ignores the mask, the default signals and the process group
  // set above.
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  // Returns the error number itself, hence strerror(spawned) in Dsktrans rather than errno.
  const int spawned = posix_spawnp(&child, "dsktrans", &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return spawned;
}

Conversion Failed(std::string problem) { return {Conversion::End::kFailed, std::move(problem)}; }

// %g drops trailing zeros: 60000 ms gives "60", 1500 ms gives "1.5".
std::string Seconds(std::chrono::milliseconds limit) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(limit.count()) / 1000);
  return text;
}

}  // namespace

Conversion Dsktrans(const std::string& from_type, const std::string& from,
                    const std::string& to_type, const std::string& to,
                    const DsktransBounds& bounds) {
  std::vector<std::string> args = {"dsktrans", "-itype", from_type, "-otype", to_type, from, to};
  std::vector<char*> argv;
  // The pointers lead into args, which must stay unchanged until the child is spawned.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  if (const int spawned = Spawn(child, argv); spawned != 0) {
    return Failed("cannot run dsktrans (libdsk-utils): " + std::string(std::strerror(spawned)));
  }
  if (const Wait wait = AwaitChild(child, bounds); wait != Wait::kEnded) {
    // The kill comes first, or Reap would wait for dsktrans to end by itself.
    kill(child, SIGKILL);
    Reap(child);
    if (wait == Wait::kStopped) return {Conversion::End::kStopped, std::string()};
    return Failed("dsktrans took longer than " + Seconds(bounds.limit) + " s over " + from);
  }
  int status = 0;
  if (!Reap(child, &status)) {
    return Failed("cannot wait for dsktrans: " + std::string(std::strerror(errno)));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return Conversion{};
  return Failed("dsktrans could not copy " + from + " from " + from_type + " to " + to_type);
}

}  // namespace zub::launcher
