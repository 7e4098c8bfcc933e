// Event listeners of the page and the delivery of events to them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/page_host.hpp"
#include "util/result.hpp"

namespace tosukaya::shell {

class EventHub {
 public:
  // Events queued for the UI thread and not yet handed to the page, past which other threads wait.
  static constexpr std::size_t kMaxUndelivered = 8;

  // Made on the UI thread: emits from that thread never wait, since only it can make room.
  explicit EventHub(PageHost& host) : host_(host), ui_thread_(std::this_thread::get_id()) {}

  // UI thread. Registers page callback `handler` of web view `webview_label`; gives the listener id.
  std::uint64_t listen(std::string event, std::string webview_label, std::uint64_t handler);
  // UI thread. Removes the listener; an unknown one is no error. When it was its web view's last
  // listener of the event, tells the host, which may then let go of what it keeps for sending that event.
  void unlisten(std::string_view event, std::uint64_t listener_id);

  // UI thread. Removes every listener of the web view: its document is gone, and with it the callbacks.
  void forget_webview(std::string_view webview_label);

  // Any thread. Checks the name, then queues the delivery on the UI thread; events from one thread
  // reach the page in the order they were emitted. Off the UI thread it first waits while
  // kMaxUndelivered events are queued: a batch whose files fail fast emits far quicker than the page
  // takes its events in, and each event carries every error so far, so an unbounded queue grows by
  // the square of the batch. The wait is never given up; a worker still waiting at exit ends with
  // the process.
  Status emit(std::string_view event, std::string payload_json);

 private:
  struct Listener {
    std::string event;
    std::string webview_label;
    std::uint64_t id;
    std::uint64_t handler;
  };
  void deliver(const std::string& event, const std::string& payload_json);
  void release_slot();

  PageHost& host_;
  const std::thread::id ui_thread_;
  std::vector<Listener> listeners_;  // UI thread only
  std::uint64_t next_id_ = 1;

  std::mutex mutex_;
  std::condition_variable room_;
  std::size_t undelivered_ = 0;  // guarded by mutex_
};

}  // namespace tosukaya::shell
