// The page scripts and the bridge's message handler.
#include "shell/gtk/content_manager.hpp"

#include "shell/bridge_script.hpp"
#include "shell/gtk/owned_callback.hpp"

namespace tosukaya::shell::gtk {

// Each script goes into the top frame only, at document start, so it runs before the page's own
// scripts in every document the view loads. The handler's detailed signal is connected first, then
// the handler registered under the same name.
GObjectPtr<WebKitUserContentManager> make_content_manager(const std::vector<std::string>& scripts,
                                                          std::function<void(std::string_view)> on_message) {
  auto content = adopt(webkit_user_content_manager_new());
  for (const auto& source : scripts) {
    Owned<WebKitUserScript, webkit_user_script_unref> script(
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content.get(), script.get());
  }
  const std::string handler_name(kMessageHandlerName);
  const std::string message_signal = "script-message-received::" + handler_name;
  connect_signal<void(WebKitUserContentManager*, WebKitJavascriptResult*)>(
      content.get(), message_signal.c_str(),
      [on_message = std::move(on_message)](WebKitUserContentManager*, WebKitJavascriptResult* result) {
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        // A message that is not a JavaScript string, or whose conversion yields null, reaches
        // on_message as an empty view. The text is freed when the callback returns, so on_message
        // must copy what it keeps.
        GCharPtr text(jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr);
        on_message(text ? std::string_view(text.get()) : std::string_view());
      });
  webkit_user_content_manager_register_script_message_handler(content.get(), handler_name.c_str());
  return content;
}

}  // namespace tosukaya::shell::gtk
