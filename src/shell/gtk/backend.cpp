// The GTK 3 + WebKitGTK backend.
#include "shell/gtk/backend.hpp"

#include <cstdio>
#include <cstdlib>

#include "shell/call_router.hpp"
#include "shell/gtk/automation.hpp"
#include "shell/gtk/content_manager.hpp"
#include "shell/gtk/event_call.hpp"
#include "shell/gtk/main_window.hpp"
#include "shell/gtk/owned_callback.hpp"
#include "shell/gtk/page_scheme.hpp"
#include "shell/gtk/quit_signals.hpp"
#include "shell/gtk/web_view.hpp"
#include "shell/gtk/window_icon.hpp"
#include "shell/invoke_key.hpp"

namespace tosukaya::shell::gtk {

void Backend::evaluate_script(std::string_view webview_label, std::string script) {
  // A script for another label, or one arriving after on_window_destroyed has cleared the view, is
  // dropped without any report.
  if (native_.view == nullptr || webview_label != label_) return;
  webkit_web_view_evaluate_javascript(native_.view, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void Backend::evaluate_script_then(std::string_view webview_label, std::string script,
                                   std::function<void()> done) {
  // Unlike evaluate_script, a caller waiting on `done` is answered at once when there is no view
  // or the label differs, so whatever waits on it never stalls.
  if (native_.view == nullptr || webview_label != label_) return done();
  // release() hands the one-shot callback to the pending evaluation. The result is finished and
  // discarded and any error only collected, so `done` runs whether the script succeeded or failed.
  auto finished =
      call_once<void(GObject*, GAsyncResult*)>([done = std::move(done)](GObject* view, GAsyncResult* result) {
        GErrorOut error;
        GObjectPtr<JSCValue> value(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, error.out()));
        done();
      });
  webkit_web_view_evaluate_javascript(native_.view, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, finished.function, finished.release());
}

void Backend::deliver_event(std::string_view webview_label, std::string_view event,
                            const std::vector<EventListenerRef>& listeners, std::string_view payload_json,
                            std::function<void()> done) {
  if (native_.view == nullptr || webview_label != label_) return done();
  // event_wires_.next gives this event's wire, which may carry only what member arrays gained
  // since its previous payload. When the page reports it did not read the wire, the event's wire
  // state is forgotten, so no later wire is built on a payload the page never took in.
  call_event_function(native_.view, event, listeners, event_wires_.next(event, payload_json),
                      [this, event = std::string(event), done = std::move(done)](bool read) {
                        if (!read) event_wires_.forget(event);
                        done();
                      });
}

void Backend::event_unheard(std::string_view webview_label, std::string_view event) {
  if (native_.view == nullptr || webview_label != label_) return;
  // The shell's wire state and the page's, through call_forget_function, are dropped together for
  // this event, once no listener is left to hear it.
  event_wires_.forget(event);
  call_forget_function(native_.view, event);
}

Status Backend::build(AppBuilder builder, Context context) {
  context_ = std::move(context);
  // These checks come before GTK is touched, so a missing window, missing page files or a failed
  // key fail with nothing created. Only the first configured window is ever used.
  if (context_.config.windows.empty()) return make_error("the configuration lists no window");
  if (context_.page_files == nullptr) return make_error("the application has no page files");
  auto key = make_invoke_key();
  if (!key.ok()) return std::move(key).take_error();
  if (!gtk_init_check(nullptr, nullptr)) return make_error("failed to initialise GTK (no display?)");
  quit_on_termination_signals();

  const WindowConfig& config = context_.config.windows.front();
  label_ = config.label;
  // The application is built before the window, because make_window needs its page scripts and its
  // router; it takes this backend as its PageHost and services_ for dialogs.
  app_.emplace(std::move(builder), context_, std::move(key).value(), *this, services_);
  make_window(config);
  // The load starts only once make_window has set up the view, its signals and the page scheme,
  // and before the window is shown.
  webkit_web_view_load_uri(native_.view, start_url(config).c_str());
  show_main_window(native_.window, config);
  return {};
}

void Backend::make_window(const WindowConfig& config) {
  native_.web_context = adopt(webkit_web_context_new());
  // The page scheme is registered on the context before any view of it exists, so the start URL
  // can resolve.
  register_page_scheme(native_.web_context.get(), *context_.page_files);
  const bool automation = launched_by_webdriver();
  if (automation) {
    allow_automation(native_.web_context.get(), context_.config.product_name,
                     [this] { return native_.view; });
  }
  // The scripts are fixed now, for every document this view will load; page messages come back
  // through on_script_message.
  auto content =
      make_content_manager(app_->page_scripts(), [this](std::string_view text) { on_script_message(text); });

  native_.window = make_main_window(config);
  // The program's default icon too, so that its dialogs carry it as well.
  if (auto icon = icon_pixbuf(context_.default_window_icon)) {
    gtk_window_set_default_icon(icon.get());
    gtk_window_set_icon(native_.window, icon.get());
  }
  // Dialogs take the main window as parent until on_window_destroyed clears it.
  services_.set_parent(native_.window);
  connect_signal<void(GtkWidget*)>(native_.window, "destroy", [this](GtkWidget*) { on_window_destroyed(); });

  native_.view = make_web_view(native_.web_context.get(), content.get(), automation);
  // The session's delete closes the view, and with it the window.
  connect_signal<void(WebKitWebView*)>(native_.view, "close", [this](WebKitWebView*) {
    if (native_.window != nullptr) gtk_widget_destroy(GTK_WIDGET(native_.window));
  });
  connect_signal<void(WebKitWebView*, WebKitLoadEvent)>(native_.view, "load-changed",
                                                        [this](WebKitWebView*, WebKitLoadEvent event) {
                                                          // A committed load means a new document: the wire
                                                          // state of every event is dropped, since the new
                                                          // page holds no earlier payload, and the application
                                                          // learns that this label's document was replaced.
                                                          if (event == WEBKIT_LOAD_COMMITTED) {
                                                            event_wires_.forget();
                                                            app_->document_replaced(label_);
                                                          }
                                                        });
  gtk_container_add(GTK_CONTAINER(native_.window), GTK_WIDGET(native_.view));
  gtk_widget_show(GTK_WIDGET(native_.view));
  // Without the shell's own drop handling the page gets drops as the web view hands them on.
  if (config.drag_drop) {
    drop_target_.emplace(GTK_WIDGET(native_.window), native_.view, [this](const DragDropEvent& event) {
      // A drop becomes an ordinary emitted event, named after its kind; the status of the emit is
      // ignored.
      static_cast<void>(app_->handle().emit(event_name(event.kind), payload_json(event)));
    });
  }
}

void Backend::on_script_message(std::string_view text) {
  // Messages after the window has gone are dropped. The one label fills both label fields, and a
  // view with no URI yet reports an empty one.
  if (native_.view == nullptr) return;
  const char* uri = webkit_web_view_get_uri(native_.view);
  app_->router().handle_message(text, WebViewInfo{label_, label_, uri != nullptr ? uri : ""});
}

void Backend::on_window_destroyed() {
  // The pointers are cleared before the loop quits, so scripts, events and messages that still
  // arrive see no view and return early.
  native_.view = nullptr;
  native_.window = nullptr;
  services_.set_parent(nullptr);
  gtk_main_quit();
}

void Backend::run() {
  gtk_main();
  // Running batches are not waited for: their threads end with the process. quick_exit runs the
  // program's own last clean-up (at_quick_exit) and none of the static destructors, which running
  // workers might still use.
  std::fflush(stdout);
  std::fflush(stderr);
  // The process ends here with status 0; the function never returns to its caller.
  std::quick_exit(0);
}

}  // namespace tosukaya::shell::gtk
