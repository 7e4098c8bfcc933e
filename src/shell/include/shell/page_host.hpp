// What the platform backend lends the shared shell logic: the UI thread and script evaluation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/bridge_script.hpp"

namespace tosukaya::shell {

// One page listener of an event: the page callback to run, and the listener's id.
struct EventListenerRef {
  std::uint64_t handler;
  std::uint64_t id;
};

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
  // UI thread. The last listener of `event` in the web view has left. Anything kept to send that event
  // there against its previous payload can go: a payload may be large, and the event may never come again.
  virtual void event_unheard(std::string_view /*webview_label*/, std::string_view /*event*/) {}
  // UI thread. Hands one event to page callbacks `listeners` of one web view (in their order), as
  // event_script does for each; `done` as for evaluate_script_then. A backend should pass the values
  // as arguments of a script that never changes, and the payload once for all of the view's listeners:
  // a web view keeps the text of every script it runs for as long as it keeps the compiled script, and
  // an event's payload may be large (a progress event carries every error so far). For the same reason
  // it should send each payload through an EventWire of the view's document.
  virtual void deliver_event(std::string_view webview_label, std::string_view event,
                             const std::vector<EventListenerRef>& listeners, std::string_view payload_json,
                             std::function<void()> done) {
    if (listeners.empty()) return done();
    auto remaining = std::make_shared<std::size_t>(listeners.size());
    auto all_done = std::make_shared<std::function<void()>>(std::move(done));
    for (const auto& listener : listeners) {
      evaluate_script_then(webview_label, event_script(listener.handler, event, listener.id, payload_json),
                           [remaining, all_done] {
                             if (--*remaining == 0) (*all_done)();
                           });
    }
  }
};

}  // namespace tosukaya::shell
