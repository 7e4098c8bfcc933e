// WebDriver sessions on the main window's web view.
#include "shell/gtk/automation.hpp"

#include <sys/prctl.h>

#include <csignal>
#include <cstdlib>

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/owned_callback.hpp"

namespace tosukaya::shell::gtk {

// Only whether the variable is set is tested, never its value.
bool launched_by_webdriver() { return std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr; }

void allow_automation(WebKitWebContext* context, std::string product_name,
                      std::function<WebKitWebView*()> view) {
  // From here on, the process that started this one ending sends SIGTERM to this one, so no window
  // outlives its driver.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  webkit_web_context_set_automation_allowed(context, TRUE);
  connect_signal<void(WebKitWebContext*, WebKitAutomationSession*)>(
      context, "automation-started",
      [product_name = std::move(product_name), view = std::move(view)](WebKitWebContext*,
                                                                       WebKitAutomationSession* session) {
        // Each session gets its own application info, named after the product; `info` drops this
        // code's reference once the session holds it.
        Owned<WebKitApplicationInfo, webkit_application_info_unref> info(webkit_application_info_new());
        webkit_application_info_set_name(info.get(), product_name.c_str());
        webkit_automation_session_set_application_info(session, info.get());
        // The session asks for a view and is given the one the callback returns at that moment, so
        // it drives the window's existing view rather than a new one.
        connect_signal<WebKitWebView*(WebKitAutomationSession*)>(
            session, "create-web-view", [view](WebKitAutomationSession*) { return view(); });
      });
}

}  // namespace tosukaya::shell::gtk
