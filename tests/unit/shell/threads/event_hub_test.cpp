// Events emitted from worker threads reach the UI thread's queue, and the page, in the order emitted.
#include "shell/event_hub.hpp"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "unit/shell/fake_page_host.hpp"

namespace tosukaya::shell {
namespace {

TEST(EventHub, EventsFromWorkerThreadsKeepEachThreadsOrder) {
  constexpr int kThreads = 4;
  constexpr int kEvents = 300;
  test::FakePageHost host;
  EventHub hub(host);
  const auto listener = hub.listen("conversion-progress", "main", 9);

  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&hub, t] {
      for (int i = 0; i < kEvents; ++i) {
        const std::string payload =
            R"({"thread":)" + std::to_string(t) + R"(,"completed":)" + std::to_string(i) + "}";
        ASSERT_TRUE(hub.emit("conversion-progress", payload).ok());
      }
    });
  }
  // The UI thread drains while the workers are still emitting.
  std::size_t delivered = 0;
  while (delivered < static_cast<std::size_t>(kThreads * kEvents)) {
    delivered += host.run_posted();
    std::this_thread::yield();
  }
  for (auto& worker : workers) worker.join();
  host.run_posted();

  ASSERT_EQ(host.scripts.size(), static_cast<std::size_t>(kThreads * kEvents));
  std::map<int, int> next;
  for (const auto& script : host.scripts) {
    EXPECT_EQ(script.webview_label, "main");
    const auto event = test::parse_event(script.text);
    ASSERT_TRUE(event.has_value()) << script.text;
    EXPECT_EQ(event->handler, 9u);
    EXPECT_EQ(event->listener, listener);
    const int thread = event->payload.at("thread");
    EXPECT_EQ(event->payload.at("completed").get<int>(), next[thread]++);
  }
}

// A thread that emits, and where it stands: finished, or waiting inside the hub.
class Emitter {
 public:
  explicit Emitter(std::function<void()> body)
      : thread_([this, body = std::move(body)] {
          tid_ = static_cast<pid_t>(::syscall(SYS_gettid));
          body();
          finished_ = true;
        }) {}
  ~Emitter() {
    if (thread_.joinable()) thread_.join();
  }
  void join() { thread_.join(); }

  bool finished() const { return finished_; }

  // Whether the thread sleeps on a futex that lies inside `hub` (its lock or its condition variable):
  // it waits for room that only a drain on the test's thread can make. The kernel's record of the
  // thread's system call tells this apart from a thread that is merely slow to run.
  bool waits_in(const EventHub& hub) const {
    const pid_t tid = tid_;
    if (tid == 0) return false;
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    std::string address;
    if (!(file >> number >> address) || number != SYS_futex) return false;
    const auto at = static_cast<std::uintptr_t>(std::stoull(address, nullptr, 16));
    const auto first = reinterpret_cast<std::uintptr_t>(&hub);
    return at >= first && at < first + sizeof(EventHub);
  }

 private:
  std::atomic<pid_t> tid_{0};
  std::atomic<bool> finished_{false};
  std::thread thread_;  // last: it starts at once and uses the members above
};

// Waits until the emitter has emitted at least `expected` events and then waits in the hub, or has
// finished; gives how many it emitted, so that going past `expected` shows.
int settled(const Emitter& emitter, const EventHub& hub, const std::atomic<int>& emitted, int expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!emitter.finished() && !(emitted.load() >= expected && emitter.waits_in(hub))) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the emitting thread neither reached " << expected << " events and waited, nor finished";
      break;
    }
    std::this_thread::yield();
  }
  return emitted.load();
}

TEST(EventHub, AWorkerWaitsWhileTheBoundIsQueuedAndTheUiThreadNeverDoes) {
  constexpr int kEvents = 3 * static_cast<int>(EventHub::kMaxUndelivered) + 5;
  constexpr auto kBound = static_cast<int>(EventHub::kMaxUndelivered);
  test::FakePageHost host;
  EventHub hub(host);  // made here, so this thread is the hub's UI thread
  hub.listen("progress", "main", 1);

  std::atomic<int> emitted = 0;
  Emitter worker([&] {
    for (int i = 0; i < kEvents; ++i) {
      ASSERT_TRUE(hub.emit("progress", R"({"from":"worker","n":)" + std::to_string(i) + "}").ok());
      ++emitted;
    }
  });

  // Nothing drained: the worker stops at the bound, and stays there.
  EXPECT_EQ(settled(worker, hub, emitted, kBound), kBound);
  EXPECT_EQ(host.posted(), EventHub::kMaxUndelivered);
  // The UI thread's own emits pass the bound rather than wait for a drain only it could do.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(hub.emit("progress", R"({"from":"ui","n":)" + std::to_string(i) + "}").ok());
  }
  EXPECT_EQ(host.posted(), EventHub::kMaxUndelivered + 3);
  EXPECT_EQ(emitted.load(), kBound);

  // Each drain lets the worker on by the room it makes, up to the bound again; nothing is lost on the way.
  for (int reached = kBound; reached < kEvents;) {
    EXPECT_LE(host.posted(), EventHub::kMaxUndelivered + 3);
    host.run_posted();
    const int worker_delivered = static_cast<int>(host.scripts.size()) - 3;
    const int expected = std::min(kEvents, worker_delivered + kBound);
    reached = settled(worker, hub, emitted, expected);
    EXPECT_EQ(reached, expected);
    if (reached < expected) break;
  }
  while (!worker.finished()) host.run_posted();  // lets a worker that went wrong end
  worker.join();
  host.run_posted();

  std::map<std::string, int> next;
  for (const auto& script : host.scripts) {
    const auto event = test::parse_event(script.text);
    ASSERT_TRUE(event.has_value()) << script.text;
    EXPECT_EQ(event->payload.at("n").get<int>(), next[event->payload.at("from").get<std::string>()]++);
  }
  EXPECT_EQ(next["worker"], kEvents);
  EXPECT_EQ(next["ui"], 3);
}

// A page that runs scripts later than they are handed over: the slots stay taken until it has.
class SlowPage final : public shell::PageHost {
 public:
  explicit SlowPage(test::FakePageHost& inner) : inner_(inner) {}
  void post_to_ui(std::function<void()> work) override { inner_.post_to_ui(std::move(work)); }
  void evaluate_script(std::string_view label, std::string script) override {
    inner_.evaluate_script(label, std::move(script));
  }
  void evaluate_script_then(std::string_view label, std::string script, std::function<void()> done) override {
    inner_.evaluate_script(label, std::move(script));
    not_run_yet.push_back(std::move(done));
  }
  std::vector<std::function<void()>> not_run_yet;  // UI thread only

 private:
  test::FakePageHost& inner_;
};

TEST(EventHub, AWorkerIsPacedByThePageRunningTheScriptsNotByTheirHandOver) {
  constexpr auto kBound = static_cast<int>(EventHub::kMaxUndelivered);
  test::FakePageHost host;
  SlowPage page(host);
  EventHub hub(page);
  hub.listen("progress", "main", 1);
  hub.listen("progress", "main", 2);  // two listeners: the slot waits for both scripts

  std::atomic<int> emitted = 0;
  Emitter worker([&] {
    for (int i = 0; i < kBound + 2; ++i) {
      ASSERT_TRUE(hub.emit("progress", "{}").ok());
      ++emitted;
    }
  });
  EXPECT_EQ(settled(worker, hub, emitted, kBound), kBound);
  host.run_posted();  // every script handed to the page, none run yet
  ASSERT_EQ(page.not_run_yet.size(), 2u * kBound);
  EXPECT_EQ(settled(worker, hub, emitted, kBound), kBound);

  page.not_run_yet[0]();  // one of the first event's two scripts: its slot is still taken
  EXPECT_EQ(settled(worker, hub, emitted, kBound), kBound);
  page.not_run_yet[1]();
  EXPECT_EQ(settled(worker, hub, emitted, kBound + 1), kBound + 1);
  for (std::size_t i = 2; i < page.not_run_yet.size(); ++i) page.not_run_yet[i]();
  page.not_run_yet.clear();
  host.run_posted();
  for (auto& done : page.not_run_yet) done();
  worker.join();
  EXPECT_EQ(emitted.load(), kBound + 2);
}

TEST(EventHub, ABadNameIsRefusedAndNothingIsQueued) {
  test::FakePageHost host;
  EventHub hub(host);
  hub.listen("a b", "main", 1);
  const auto sent = hub.emit("a b", "{}");
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error(), "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  EXPECT_EQ(host.posted(), 0u);
}

TEST(EventHub, OnlyListenersOfTheEventAreCalledEachWithItsOwnHandler) {
  test::FakePageHost host;
  EventHub hub(host);
  const auto first = hub.listen("progress", "main", 1);
  hub.listen("other", "main", 2);
  const auto third = hub.listen("progress", "main", 3);
  ASSERT_TRUE(hub.emit("progress", R"("</script>\u2028")").ok());
  host.run_posted();
  ASSERT_EQ(host.scripts.size(), 2u);
  const auto a = test::parse_event(host.scripts[0].text);
  const auto b = test::parse_event(host.scripts[1].text);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->handler, 1u);
  EXPECT_EQ(a->listener, first);
  EXPECT_EQ(b->handler, 3u);
  EXPECT_EQ(b->listener, third);
  EXPECT_EQ(a->payload, "</script>\u2028");
  EXPECT_EQ(host.scripts[0].text.find("</"), std::string::npos);
}

// What the host keeps to send an event to a view may go once nobody there listens to it, and not before.
TEST(EventHub, TheHostHearsWhenAViewsLastListenerOfAnEventLeaves) {
  test::FakePageHost host;
  EventHub hub(host);
  const auto first = hub.listen("progress", "main", 1);
  const auto second = hub.listen("progress", "main", 2);
  const auto other_view = hub.listen("progress", "other", 3);
  const auto other_event = hub.listen("done", "main", 4);

  hub.unlisten("progress", first);
  hub.unlisten("done", second);  // the wrong event: no listener leaves
  hub.unlisten("progress", 999);
  EXPECT_TRUE(host.unheard.empty());
  hub.unlisten("progress", second);
  EXPECT_EQ(host.unheard, std::vector<std::string>{"main progress"});
  hub.unlisten("progress", second);  // already gone
  hub.unlisten("progress", other_view);
  hub.unlisten("done", other_event);
  EXPECT_EQ(host.unheard, (std::vector<std::string>{"main progress", "other progress", "main done"}));
}

TEST(EventHub, ANewDocumentDropsTheListenersOfItsViewEvenForEventsAlreadyQueued) {
  test::FakePageHost host;
  EventHub hub(host);
  hub.listen("progress", "main", 1);
  hub.listen("progress", "other", 2);
  ASSERT_TRUE(hub.emit("progress", "1").ok());  // queued while the old document still stood
  hub.forget_webview("main");
  host.run_posted();
  ASSERT_EQ(host.scripts.size(), 1u);
  EXPECT_EQ(host.scripts[0].webview_label, "other");
}

}  // namespace
}  // namespace tosukaya::shell
