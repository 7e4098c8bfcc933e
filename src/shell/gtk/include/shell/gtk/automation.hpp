// Letting WebKitWebDriver drive the main window's own web view, when the driver started the program.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace tosukaya::shell::gtk {

// The driver starts the program with its inspector server in the environment; only then may a session
// take the web view.
bool launched_by_webdriver();

// Allows automation on `context`: a session that starts is told `product_name` and drives the view that
// `view` gives (the window's own, not a new one). The program ends with the driver that started it, so no
// window outlives a test run.
void allow_automation(WebKitWebContext* context, std::string product_name,
                      std::function<WebKitWebView*()> view);

}  // namespace tosukaya::shell::gtk
