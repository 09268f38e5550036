/*
 * Turns SIGINT and SIGTERM into a stop request: a watcher thread takes the blocked signals
 * synchronously, records the first, makes the eventfd readable and runs the subscribers'
 * callbacks. One mutex orders that step against subscribing and unsubscribing.
 */
#include "launcher/batch_stop.h"

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <csignal>
#include <system_error>
#include <utility>

namespace zub::launcher {

BatchStop::BatchStop() : wake_(eventfd(0, EFD_CLOEXEC)) {
  if (wake_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  sigemptyset(&signals_);
  for (int watched : {SIGINT, SIGTERM}) sigaddset(&signals_, watched);
  // Blocked before the watcher starts, so that it inherits the mask sigwaitinfo relies on.
  pthread_sigmask(SIG_BLOCK, &signals_, &previous_mask_);
  watcher_ = std::thread([this] { Watch(); });
}

BatchStop::~BatchStop() {
  // Set before the wake-up signal, so the watcher returns from either wait instead of taking it
  // for a stop.
  ending_ = true;
  pthread_kill(watcher_.native_handle(), SIGTERM);  // to the watcher alone, which ends
  watcher_.join();
  pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
  close(wake_);
}

int BatchStop::WaitForSignal() {
  int caught = -1;
  while (caught < 0) caught = sigwaitinfo(&signals_, nullptr);  // EINTR: again
  return caught;
}

void BatchStop::Watch() {
  const int first = WaitForSignal();
  if (ending_) return;
  {
    // Held through the callbacks: a Subscription's destructor waits for them, and a callback that
    // makes or destroys a Subscription would deadlock.
    std::lock_guard<std::mutex> lock(mutex_);
    signal_ = first;
    const std::uint64_t once = 1;
    // The counter is far from full: the write cannot fail.
    [[maybe_unused]] const ssize_t written = write(wake_, &once, sizeof once);
    for (auto& [id, at_stop] : subscribers_) at_stop();
  }
  const int second = WaitForSignal();
  if (ending_) return;
  // The signal's own way, now.
  std::signal(second, SIG_DFL);
  pthread_sigmask(SIG_UNBLOCK, &signals_, nullptr);
  std::raise(second);
}

BatchStop::Subscription::Subscription(BatchStop& stop, std::function<void()> at_stop)
    : stop_(stop) {
  std::lock_guard<std::mutex> lock(stop_.mutex_);
  id_ = stop_.next_id_++;
  // After the stop, at_stop runs here on the subscribing thread.
  if (stop_.signal_ != 0) at_stop();
  stop_.subscribers_.emplace(id_, std::move(at_stop));
}

BatchStop::Subscription::~Subscription() {
  std::lock_guard<std::mutex> lock(stop_.mutex_);
  stop_.subscribers_.erase(id_);
}

}  // namespace zub::launcher
