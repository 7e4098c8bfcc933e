// The main window's web view.
#include "shell/gtk/web_view.hpp"

#include "shell/call_router.hpp"

namespace tosukaya::shell::gtk {

WebKitWebView* make_web_view(WebKitWebContext* context, WebKitUserContentManager* content, bool automation) {
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, "is-controlled-by-automation",
                                            automation ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_javascript(settings, TRUE);
  // The page is one small form that needs no compositing. Composited, its scrolled log box kept the
  // tiles of every stretch it had been scrolled to: a batch that logs a line per file and follows the
  // newest line grew the web process by some 60 KB per file.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // A document that WebKit brought back from its page cache would come back deaf: the shell drops a
  // document's listeners and event wires when another one commits, and the returning document, whose
  // scripts do not run again, never registers them anew. Loaded afresh it starts over as any new
  // document does, in step with the shell; the page is embedded, so that costs little.
  webkit_settings_set_enable_page_cache(settings, FALSE);
  return view;
}

std::string start_url(const WindowConfig& window) {
  const std::string_view url = window.url;
  if (url.starts_with(kPageScheme) && url.substr(kPageScheme.size()).starts_with(':')) return window.url;
  // Appended piece by piece: GCC 12 at -O3 reports a false overlap for an insert at the front.
  std::string whole(kPageOrigin);
  if (!url.starts_with('/')) whole += '/';
  whole += url;
  return whole;
}

}  // namespace tosukaya::shell::gtk
