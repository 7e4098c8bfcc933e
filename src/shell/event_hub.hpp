// Event listeners of the page and the delivery of events to them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/page_host.hpp"
#include "util/result.hpp"

namespace tosukaya::shell {

class EventHub {
 public:
  explicit EventHub(PageHost& host) : host_(host) {}

  // UI thread. Registers page callback `handler` of web view `webview_label`; gives the listener id.
  std::uint64_t listen(std::string event, std::string webview_label, std::uint64_t handler);
  // UI thread. Removes the listener; an unknown one is no error.
  void unlisten(std::string_view event, std::uint64_t listener_id);

  // UI thread. Removes every listener of the web view: its document is gone, and with it the callbacks.
  void forget_webview(std::string_view webview_label);

  // Any thread. Checks the name, then queues the delivery on the UI thread; events from one thread
  // reach the page in the order they were emitted.
  Status emit(std::string_view event, std::string payload_json);

 private:
  struct Listener {
    std::string event;
    std::string webview_label;
    std::uint64_t id;
    std::uint64_t handler;
  };
  void deliver(const std::string& event, const std::string& payload_json);

  PageHost& host_;
  std::vector<Listener> listeners_;  // UI thread only
  std::uint64_t next_id_ = 1;
};

}  // namespace tosukaya::shell
