// The opener plug-in: opens URLs and reveals files with the system's handlers.
#pragma once

#include <memory>

#include "shell/plugin.hpp"

namespace tosukaya::shell {

// With `open_clicked_links`, its page script hands clicks on web, mail and telephone links that ask
// for a new window (target _blank, or Ctrl or Shift held) to "plugin:opener|open_url".
std::unique_ptr<Plugin> make_opener_plugin(bool open_clicked_links);

}  // namespace tosukaya::shell
