// The FIFO of work for the UI thread.
#include "shell/gtk/ui_queue.hpp"

#include <glib.h>

namespace tosukaya::shell::gtk {

void UiQueue::post(std::function<void()> work) {
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    // One idle source at a time drains everything queued, so a flood of posts costs one wake-up.
    schedule = queue_.empty();
    queue_.push_back(std::move(work));
  }
  if (schedule) g_idle_add(&UiQueue::drain, this);
}

int UiQueue::drain(void* self_pointer) {
  auto& self = *static_cast<UiQueue*>(self_pointer);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(self.mutex_);
    batch.swap(self.queue_);
  }
  for (auto& work : batch) work();
  return G_SOURCE_REMOVE;
}

}  // namespace tosukaya::shell::gtk
