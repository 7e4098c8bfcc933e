// The shell's worker pool.
#include "shell/task_runtime.hpp"

#include <pthread.h>

#include <algorithm>
#include <string>

namespace tosukaya::shell {
namespace {

// The flag is set under the mutex, so a waiter that tests its predicate while holding the lock
// cannot miss it. The notify comes after the lock is released.
void mark_done(JoinHandle::State& state) {
  {
    std::lock_guard lock(state.mutex);
    state.done = true;
  }
  state.done_signal.notify_all();
}

// What `ps -L` and `top -H` show for a worker; the kernel keeps at most 15 characters.
void name_worker(std::size_t index) {
  std::string name = "task-worker-";
  name += std::to_string(index + 1);
  // "task-worker-" plus up to three digits fits in 15 characters. Worker 1000 would be
  // "task-worker-1000", which is 16 characters, and is cut to "task-worker-100".
  name.resize(std::min<std::size_t>(name.size(), 15));
  pthread_setname_np(pthread_self(), name.c_str());
}

}  // namespace

bool JoinHandle::wait_for(std::chrono::milliseconds timeout) const {
  // A handle without state never completes and reports false at once, without waiting.
  if (!state_) return false;
  std::unique_lock lock(state_->mutex);
  return state_->done_signal.wait_for(lock, timeout, [&] { return state_->done; });
}

TaskRuntime::TaskRuntime(std::size_t worker_count) {
  // At least one worker is started, so spawned tasks always have a thread to run them.
  if (worker_count == 0) worker_count = 1;
  workers_.reserve(worker_count);
  for (std::size_t i = 0; i < worker_count; ++i) {
    workers_.emplace_back([this, i] {
      name_worker(i);
      work();
    });
  }
}

TaskRuntime::~TaskRuntime() {
  std::deque<Entry> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Tasks that no worker has taken yet are destroyed without running, and each is still marked
    // done so its waiters wake. Workers finish the task they are on, find the queue empty and
    // return, and only then are they joined.
    dropped.swap(queue_);
  }
  wake_.notify_all();
  for (auto& entry : dropped) {
    entry.task.reset();
    mark_done(*entry.state);
  }
  for (auto& worker : workers_) worker.join();
}

JoinHandle TaskRuntime::spawn(std::unique_ptr<Task> task) {
  auto state = std::make_shared<JoinHandle::State>();
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(Entry{std::move(task), state});
  }
  wake_.notify_one();
  return JoinHandle(std::move(state));
}

void TaskRuntime::work() {
  for (;;) {
    Entry entry;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // The wait ends with an empty queue only once stopping_ is set, so this return is the only
      // way a worker leaves.
      if (queue_.empty()) return;
      entry = std::move(queue_.front());
      queue_.pop_front();
    }
    entry.task->run();
    entry.task.reset();  // the task's own clean-up runs before anyone is told it has ended
    mark_done(*entry.state);
  }
}

}  // namespace tosukaya::shell
