// Handing an event to the page as the arguments of one unchanging function, not as script text.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string_view>
#include <vector>

#include "shell/page_host.hpp"

namespace tosukaya::shell::gtk {

// UI thread. Calls the bridge's event function in `view`'s page for `listeners`; `done` runs on the
// UI thread once the page has run it (or failed to).
void call_event_function(WebKitWebView* view, std::string_view event,
                         const std::vector<EventListenerRef>& listeners, std::string_view payload_json,
                         std::function<void()> done);

}  // namespace tosukaya::shell::gtk
