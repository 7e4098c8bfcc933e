// The main window's web view: made over the shell's web context and content, loading the window's page.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "shell/context.hpp"

namespace tosukaya::shell::gtk {

// A web view with script enabled; `automation` marks it as the one a WebDriver session drives (a
// construct-only property). The view is floating: the container it is added to takes it.
WebKitWebView* make_web_view(WebKitWebContext* context, WebKitUserContentManager* content, bool automation);

// The URL of the window's page: a key of the page files under the shell's origin, or a URL of the
// shell's own scheme as it is.
std::string start_url(const WindowConfig& window);

}  // namespace tosukaya::shell::gtk
