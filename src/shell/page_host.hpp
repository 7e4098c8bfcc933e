// What the platform backend lends the shared shell logic: the UI thread and script evaluation.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/bridge_script.hpp"

namespace tosukaya::shell {

class PageHost {
 public:
  virtual ~PageHost() = default;
  // Any thread. Runs `work` on the UI thread, in the order of posting. This is the only way work
  // from other threads reaches the UI thread.
  virtual void post_to_ui(std::function<void()> work) = 0;
  // UI thread only. Runs `script` in the top frame of the web view with this label; nothing if it is gone.
  virtual void evaluate_script(std::string_view webview_label, std::string script) = 0;
  // UI thread only. As evaluate_script; `done` runs on the UI thread once the page has run the script
  // (at once when there is nothing to run it in). Lets the shell pace what it sends by the page's speed.
  virtual void evaluate_script_then(std::string_view webview_label, std::string script,
                                    std::function<void()> done) {
    evaluate_script(webview_label, std::move(script));
    done();
  }
  // UI thread. Hands one event to page callback `handler`, as event_script does; `done` as for
  // evaluate_script_then. A backend that can pass the values as arguments of a script that never
  // changes should: a web view keeps what it learnt from each script text it was given, and an
  // event's text grows with its payload.
  virtual void deliver_event(std::string_view webview_label, std::uint64_t handler, std::string_view event,
                             std::uint64_t listener_id, std::string_view payload_json,
                             std::function<void()> done) {
    evaluate_script_then(webview_label, event_script(handler, event, listener_id, payload_json),
                         std::move(done));
  }
};

}  // namespace tosukaya::shell
