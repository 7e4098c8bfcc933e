// The one place where work crosses to the UI thread: a FIFO drained by one idle source.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace tosukaya::shell::gtk {

class UiQueue {
 public:
  UiQueue() = default;
  UiQueue(const UiQueue&) = delete;
  UiQueue& operator=(const UiQueue&) = delete;

  // Any thread. Runs `work` on the UI thread, after everything posted before it. The queue must live
  // as long as the main loop may still drain it.
  void post(std::function<void()> work);

 private:
  static int drain(void* self);

  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;  // guarded by mutex_
};

}  // namespace tosukaya::shell::gtk
