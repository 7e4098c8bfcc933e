// Handing an event to the page as the arguments of one unchanging function, not as script text.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string_view>
#include <vector>

#include "shell/page_host.hpp"

namespace tosukaya::shell::gtk {

// UI thread. Calls the bridge's event function in `view`'s page for `listeners` with the payload as
// EventWire sent it; `done` runs on the UI thread once the page has run it (or failed to), told whether
// the page read the payload.
void call_event_function(WebKitWebView* view, std::string_view event,
                         const std::vector<EventListenerRef>& listeners, std::string_view wire,
                         std::function<void(bool read)> done);

// UI thread. Tells the bridge in `view`'s page that the view's last listener of `event` has gone, so that
// it lets go of the arrays it kept of the event's last payload; the shell sends the next one whole.
void call_forget_function(WebKitWebView* view, std::string_view event);

}  // namespace tosukaya::shell::gtk
