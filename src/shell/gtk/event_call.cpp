// Handing an event to the page as function arguments. WebKit keeps the source of every script it
// evaluates for as long as it keeps what it compiled from it, and an event's script would hold its
// whole payload: a batch whose n events each carry every error so far would leave n² bytes of
// script behind. The body here never changes, so there is one compiled function and no payload in
// any source text; and the page reads the payload once for all of its listeners.
#include "shell/gtk/event_call.hpp"

#include <string>

#include "shell/bridge_script.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/owned_callback.hpp"

namespace tosukaya::shell::gtk {
namespace {

// A GVariant string must be UTF-8; what is not becomes U+FFFD, as it does in any script text.
GVariant* text_variant(std::string_view text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return g_variant_new_take_string(g_strndup(text.data(), text.size()));
  }
  return g_variant_new_take_string(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
}

}  // namespace

void call_event_function(WebKitWebView* view, std::string_view event,
                         const std::vector<EventListenerRef>& listeners, std::string_view wire,
                         std::function<void(bool read)> done) {
  std::string pairs = "[";
  for (const auto& listener : listeners) {
    if (pairs.size() > 1) pairs += ',';
    pairs += '[' + std::to_string(listener.handler) + ',' + std::to_string(listener.id) + ']';
  }
  pairs += ']';
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert_value(&arguments, "listeners", text_variant(pairs));
  g_variant_dict_insert_value(&arguments, "event", text_variant(event));
  g_variant_dict_insert_value(&arguments, "wire", text_variant(wire));
  const GVariantPtr values(g_variant_ref_sink(g_variant_dict_end(&arguments)));
  auto finished =
      call_once<void(GObject*, GAsyncResult*)>([done = std::move(done)](GObject* source, GAsyncResult* result) {
        GErrorOut error;
        GObjectPtr<JSCValue> value(
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
        done(value && jsc_value_is_boolean(value.get()) && jsc_value_to_boolean(value.get()));
      });
  webkit_web_view_call_async_javascript_function(
      view, kEventFunctionBody.data(), static_cast<gssize>(kEventFunctionBody.size()), values.get(), nullptr,
      nullptr, nullptr, finished.function, finished.release());
}

void call_forget_function(WebKitWebView* view, std::string_view event) {
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert_value(&arguments, "event", text_variant(event));
  const GVariantPtr values(g_variant_ref_sink(g_variant_dict_end(&arguments)));
  webkit_web_view_call_async_javascript_function(view, kForgetFunctionBody.data(),
                                                 static_cast<gssize>(kForgetFunctionBody.size()),
                                                 values.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace tosukaya::shell::gtk
