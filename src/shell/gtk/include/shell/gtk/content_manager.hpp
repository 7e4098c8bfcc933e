// The web view's user content: the page scripts, and the handler that receives the bridge's messages.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/gtk/gobject_ptr.hpp"

namespace tosukaya::shell::gtk {

// Injects `scripts` into the top frame only, at document start, so that no other frame holds the run's
// invoke key; `on_message` gets the text of each message posted to the bridge's handler (empty when the
// message is no string).
GObjectPtr<WebKitUserContentManager> make_content_manager(const std::vector<std::string>& scripts,
                                                          std::function<void(std::string_view)> on_message);

}  // namespace tosukaya::shell::gtk
