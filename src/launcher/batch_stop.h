// A stop of the batch asked for by SIGINT or SIGTERM. While a BatchStop
// lives, the two signals wait on a thread of its own instead of ending the
// process (it is made before any other thread of the batch, which all
// inherit the blocked signals): the first asks for the stop, which every
// subscriber hears of at once and the batch carries out at its next safe
// points; a second ends the process by that signal, at once.
#pragma once

#include <signal.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace zub::launcher {

class BatchStop {
 public:
  BatchStop();
  ~BatchStop();
  BatchStop(const BatchStop&) = delete;
  BatchStop& operator=(const BatchStop&) = delete;

  // The signal that asked for the stop; 0 while none has.
  int signal() const { return signal_.load(); }
  // A descriptor that polls readable once the stop is asked for (an
  // eventfd, so that it does in every descriptor table the batch's
  // workers have copied).
  int wake_fd() const { return wake_; }

  // Calls at_stop (on the watching thread) once the stop is asked for, or
  // at once when it was already, until the subscription goes.
  class Subscription {
   public:
    Subscription(BatchStop& stop, std::function<void()> at_stop);
    ~Subscription();
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

   private:
    BatchStop& stop_;
    std::uint64_t id_;
  };

 private:
  void Watch();
  int WaitForSignal();

  sigset_t signals_{};
  sigset_t previous_mask_{};
  int wake_;  // written once at the stop
  std::atomic<int> signal_{0};
  std::atomic<bool> ending_{false};
  std::mutex mutex_;
  std::map<std::uint64_t, std::function<void()>> subscribers_;
  std::uint64_t next_id_ = 0;
  std::thread watcher_;
};

}  // namespace zub::launcher
