// The task runtime runs tasks off the calling thread, detached or waited for, and drops unrun tasks cleanly.
#include "shell/task_runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>

namespace tosukaya::shell {
namespace {

using namespace std::chrono_literals;

class FunctionTask final : public Task {
 public:
  FunctionTask(std::function<void()> body, std::atomic<int>* destroyed = nullptr)
      : body_(std::move(body)), destroyed_(destroyed) {}
  ~FunctionTask() override {
    if (destroyed_ != nullptr) ++*destroyed_;
  }
  void run() override { body_(); }

 private:
  std::function<void()> body_;
  std::atomic<int>* destroyed_;
};

std::unique_ptr<Task> task(std::function<void()> body, std::atomic<int>* destroyed = nullptr) {
  return std::make_unique<FunctionTask>(std::move(body), destroyed);
}

TEST(TaskRuntime, RunsTasksOffTheCallingThreadAndDestroysThemAfterwards) {
  TaskRuntime runtime(2);
  std::atomic<int> destroyed{0};
  std::thread::id ran_on;
  auto handle = runtime.spawn(task([&] { ran_on = std::this_thread::get_id(); }, &destroyed));
  ASSERT_TRUE(handle.wait_for(10s));
  EXPECT_NE(ran_on, std::this_thread::get_id());
  EXPECT_EQ(destroyed.load(), 1);  // destroyed before the handle reports the end
}

TEST(TaskRuntime, ReleasedHandlesLeaveManyTasksRunningToTheEnd) {
  constexpr int kTasks = 2000;
  std::atomic<int> ran{0};
  std::promise<void> all_ran;
  std::mutex mutex;
  std::set<std::thread::id> workers;
  {
    TaskRuntime runtime(4);
    for (int i = 0; i < kTasks; ++i) {
      auto handle = runtime.spawn(task([&] {
        {
          std::lock_guard lock(mutex);
          workers.insert(std::this_thread::get_id());
        }
        if (++ran == kTasks) all_ran.set_value();
      }));
      handle.release();
    }
    ASSERT_EQ(all_ran.get_future().wait_for(20s), std::future_status::ready);
  }
  EXPECT_EQ(ran.load(), kTasks);
  EXPECT_LE(workers.size(), 4u);
  EXPECT_EQ(workers.count(std::this_thread::get_id()), 0u);
}

TEST(TaskRuntime, ALongTaskDoesNotBlockTheCallerOrTheOtherWorkers) {
  TaskRuntime runtime(2);
  std::promise<void> gate;
  auto gate_open = gate.get_future().share();
  // Only this thread opens the gate, later: spawn returning at all shows it does not wait for the task.
  auto blocked = runtime.spawn(task([gate_open] { gate_open.wait(); }));
  auto quick = runtime.spawn(task([] {}));
  EXPECT_TRUE(quick.wait_for(10s));
  EXPECT_FALSE(blocked.wait_for(10ms));
  gate.set_value();
  EXPECT_TRUE(blocked.wait_for(10s));
}

TEST(TaskRuntime, ShuttingDownDropsQueuedTasksUnrun) {
  std::atomic<int> destroyed{0};
  std::atomic<int> ran{0};
  std::promise<void> gate;
  std::promise<void> first_started;
  JoinHandle queued;
  std::thread opener;
  {
    TaskRuntime runtime(1);
    auto gate_open = gate.get_future().share();
    runtime
        .spawn(task(
            [&, gate_open] {
              first_started.set_value();
              gate_open.wait();
              ++ran;
            },
            &destroyed))
        .release();
    first_started.get_future().wait();
    queued = runtime.spawn(task([&] { ++ran; }, &destroyed));
    // The gate opens once the runtime's end has dropped the queued task (a dropped task counts as
    // ended), so the running task cannot finish first and leave its worker free to take it.
    opener = std::thread([&] {
      queued.wait_for(60s);
      gate.set_value();
    });
  }  // the runtime's end waits for the running task, drops the queued one
  opener.join();
  EXPECT_EQ(ran.load(), 1);
  EXPECT_EQ(destroyed.load(), 2);
  EXPECT_TRUE(queued.wait_for(0ms));  // a dropped task counts as ended
}

}  // namespace
}  // namespace tosukaya::shell
