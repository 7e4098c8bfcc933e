// A handle on the running application, usable from any thread: events and the task runtime.
#pragma once

#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tosukaya::shell {

class EventHub;
class TaskRuntime;

class AppHandle {
 public:
  AppHandle() = default;
  AppHandle(EventHub* events, TaskRuntime* runtime) : events_(events), runtime_(runtime) {}

  // Sends `payload_json` (a JSON text) as event `event` to every listener. Fails on a bad event name
  // or when the handle has no application behind it.
  Status emit(std::string_view event, std::string payload_json) const;
  // The runtime; fatal when the handle has none (a programming error).
  TaskRuntime& runtime() const;

 private:
  EventHub* events_ = nullptr;
  TaskRuntime* runtime_ = nullptr;
};

}  // namespace tosukaya::shell
