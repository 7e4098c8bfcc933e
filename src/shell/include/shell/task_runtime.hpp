// The shell's asynchronous task runtime: a small pool of worker threads that runs tasks off the UI thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tosukaya::shell {

// One unit of work. The runtime destroys it after it ran, or unrun when the runtime shuts down first.
class Task {
 public:
  virtual ~Task() = default;
  virtual void run() = 0;
};

// Lets one wait for a task; releasing it (or dropping it) leaves the task running detached.
class JoinHandle {
 public:
  struct State {
    std::mutex mutex;
    std::condition_variable done_signal;
    bool done = false;
  };

  JoinHandle() = default;
  explicit JoinHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

  // True when the task has ended (run, or dropped unrun) within `timeout`.
  bool wait_for(std::chrono::milliseconds timeout) const;
  void release() { state_.reset(); }

 private:
  std::shared_ptr<State> state_;
};

class TaskRuntime {
 public:
  explicit TaskRuntime(std::size_t worker_count);
  ~TaskRuntime();  // drops queued tasks unrun, then joins the workers (waiting for running tasks)
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  JoinHandle spawn(std::unique_ptr<Task> task);

 private:
  struct Entry {
    std::unique_ptr<Task> task;
    std::shared_ptr<JoinHandle::State> state;
  };
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Entry> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace tosukaya::shell
