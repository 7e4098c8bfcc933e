// The GTK 3 + WebKitGTK backend: the main window, its web view, page calls in, scripts out.
#include <gtk/gtk.h>
#include <sys/prctl.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>

#include "shell/application.hpp"
#include "shell/bridge_script.hpp"
#include "shell/gtk/event_call.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/native_services.hpp"
#include "shell/gtk/page_scheme.hpp"
#include "shell/invoke_key.hpp"
#include "shell/run.hpp"

namespace tosukaya::shell {
namespace gtk {
namespace {

// The driver starts us with this set; only then may a WebDriver session take the web view.
bool launched_by_webdriver() { return std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr; }

// A URL already in the page scheme is used as it is; anything else counts as a path in the page
// origin, with a leading slash added, so "index.html" becomes kPageOrigin followed by
// "/index.html".
std::string start_url(const WindowConfig& window) {
  if (window.url.starts_with(std::string(kPageScheme) + ":")) return window.url;
  std::string path = window.url;
  if (!path.starts_with("/")) path.insert(0, "/");
  return std::string(kPageOrigin) + path;
}

// Serves the application as its PageHost for the single window. GTK's C callbacks reach it through
// the `this` pointer given as user data, so the object must outlive the main loop.
class Backend final : public PageHost {
 public:
  ~Backend() override = default;

  // Any thread. The one place where work crosses to the UI thread: a FIFO drained by one idle source.
  void post_to_ui(std::function<void()> work) override {
    bool schedule = false;
    {
      std::lock_guard lock(mutex_);
      // Only a push that finds the queue empty schedules a drain; later pushes join the waiting
      // batch, so at most one drain is pending. Three posts before the loop runs give one
      // g_idle_add and one drain running all three in order.
      schedule = queue_.empty();
      queue_.push_back(std::move(work));
    }
    if (schedule) g_idle_add(&Backend::drain, this);
  }

  void evaluate_script(std::string_view webview_label, std::string script) override {
    // A script for another label, or one after the window is destroyed, is dropped without report.
    if (view_ == nullptr || webview_label != label_) return;
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }

  void evaluate_script_then(std::string_view webview_label, std::string script,
                            std::function<void()> done) override {
    // The caller's `done` still runs at once when the script cannot be sent.
    if (view_ == nullptr || webview_label != label_) return done();
    // WebKit's C callback carries one pointer, so the callback goes to the heap; on_script_run
    // takes it back and frees it.
    auto* then = new std::function<void()>(std::move(done));
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, &Backend::on_script_run, then);
  }

  void deliver_event(std::string_view webview_label, std::string_view event,
                     const std::vector<EventListenerRef>& listeners, std::string_view payload_json,
                     std::function<void()> done) override {
    if (view_ == nullptr || webview_label != label_) return done();
    // The payload text goes to the page unchanged as the wire argument.
    call_event_function(view_, event, listeners, payload_json, std::move(done));
  }

  Status build(AppBuilder builder, Context context) {
    context_ = std::move(context);
    // These checks come before GTK is touched, so a missing window, missing page files or a failed
    // key fail with nothing created. Only the first configured window is used.
    if (context_.config.windows.empty()) return make_error("the configuration lists no window");
    if (context_.page_files == nullptr) return make_error("the application has no page files");
    auto key = make_invoke_key();
    if (!key.ok()) return std::move(key).take_error();
    if (!gtk_init_check(nullptr, nullptr)) return make_error("failed to initialise GTK (no display?)");

    const WindowConfig& config = context_.config.windows.front();
    label_ = config.label;
    // The application exists before the web view, whose content manager needs its page scripts.
    app_.emplace(std::move(builder), context_, std::move(key).value(), *this, services_);

    web_context_ = adopt(webkit_web_context_new());
    // The page scheme is on the context before any view of it exists, so the start URL can
    // resolve.
    register_page_scheme(web_context_.get(), *context_.page_files);
    const bool automation = launched_by_webdriver();
    if (automation) {
      // Ends us with the driver that started us, so no window outlives a test run.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
      g_signal_connect(web_context_.get(), "automation-started", G_CALLBACK(&Backend::on_automation_started),
                       this);
    }

    auto content = adopt(webkit_user_content_manager_new());
    // Each script goes into the top frame at document start; the manager keeps its own reference,
    // so the local one is dropped right after adding.
    for (const auto& source : app_->page_scripts()) {
      WebKitUserScript* script =
          webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(content.get(), script);
      webkit_user_script_unref(script);
    }
    const std::string message_signal = "script-message-received::" + std::string(kMessageHandlerName);
    // The detailed signal is connected before the handler is registered under the same name, so no
    // message can come in unheard.
    g_signal_connect(content.get(), message_signal.c_str(), G_CALLBACK(&Backend::on_script_message), this);
    webkit_user_content_manager_register_script_message_handler(content.get(),
                                                                std::string(kMessageHandlerName).c_str());

    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    // Dialogs take the main window as parent until on_window_destroyed clears it.
    services_.set_parent(window_);
    configure_window(config);
    g_signal_connect(window_, "destroy", G_CALLBACK(&Backend::on_window_destroyed), this);

    // The view is a floating widget; the window's container takes ownership.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                         "user-content-manager", content.get(), "is-controlled-by-automation",
                                         automation ? TRUE : FALSE, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    // Scripting is switched on explicitly, since the bridge and the page scripts rely on it.
    webkit_settings_set_enable_javascript(settings, TRUE);
    g_signal_connect(view_, "close", G_CALLBACK(&Backend::on_view_close), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&Backend::on_load_changed), this);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));

    // The load starts once the view and its signals are in place, before the window is shown.
    webkit_web_view_load_uri(view_, start_url(config).c_str());
    if (config.visible) {
      gtk_widget_show(GTK_WIDGET(window_));
      // A hidden window is never presented, whatever `focus` says.
      if (config.focus) gtk_window_present(window_);
    }
    return {};
  }

  [[noreturn]] void run() {
    gtk_main();
    // Running batches are not waited for: their threads end with the process. quick_exit runs the
    // program's own last clean-up (at_quick_exit) and nothing of the static destructors, which
    // running workers might still use.
    std::fflush(stdout);
    std::fflush(stderr);
    // The process ends here with status 0; run() never returns.
    std::quick_exit(0);
  }

 private:
  void configure_window(const WindowConfig& config) {
    gtk_window_set_title(window_, config.title.c_str());
    gtk_window_set_default_size(window_, static_cast<gint>(config.width), static_cast<gint>(config.height));
    gtk_window_set_resizable(window_, config.resizable ? TRUE : FALSE);
    gtk_window_set_decorated(window_, config.decorations ? TRUE : FALSE);
    gtk_window_set_deletable(window_, config.closable ? TRUE : FALSE);
    gtk_window_set_keep_above(window_, config.always_on_top ? TRUE : FALSE);
    gtk_window_set_keep_below(window_, config.always_on_bottom ? TRUE : FALSE);
    gtk_window_set_skip_taskbar_hint(window_, config.skip_taskbar ? TRUE : FALSE);
    gtk_window_set_focus_on_map(window_, config.focus ? TRUE : FALSE);
    if (config.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    // A position needs both coordinates; a lone x or y is ignored.
    if (config.x && config.y)
      gtk_window_move(window_, static_cast<gint>(*config.x), static_cast<gint>(*config.y));
    // Hints are set only when some limit is given. An unset minimum side becomes 0 and an unset
    // maximum side G_MAXSHORT, so a lone min_width of 400 gives a minimum of 400 by 0.
    if (config.min_width || config.min_height || config.max_width || config.max_height) {
      GdkGeometry geometry{};
      int hints = 0;
      if (config.min_width || config.min_height) {
        geometry.min_width = static_cast<gint>(config.min_width.value_or(0));
        geometry.min_height = static_cast<gint>(config.min_height.value_or(0));
        hints |= GDK_HINT_MIN_SIZE;
      }
      if (config.max_width || config.max_height) {
        geometry.max_width = static_cast<gint>(config.max_width.value_or(G_MAXSHORT));
        geometry.max_height = static_cast<gint>(config.max_height.value_or(G_MAXSHORT));
        hints |= GDK_HINT_MAX_SIZE;
      }
      gtk_window_set_geometry_hints(window_, nullptr, &geometry, GdkWindowHints(hints));
    }
    // Maximize and fullscreen come last, after size, position and limits are set.
    if (config.maximized) gtk_window_maximize(window_);
    if (config.fullscreen) gtk_window_fullscreen(window_);
  }

  static gboolean drain(gpointer self_pointer) {
    auto& self = *static_cast<Backend*>(self_pointer);
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(self.mutex_);
      // The queue is taken whole under the lock and run outside it, so work may post again without
      // blocking; such posts find the queue empty and schedule a fresh drain.
      batch.swap(self.queue_);
    }
    for (auto& work : batch) work();
    // The source is removed every time, since each empty-to-nonempty push adds a new one.
    return G_SOURCE_REMOVE;
  }

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer self_pointer) {
    auto& self = *static_cast<Backend*>(self_pointer);
    // Messages after the window has gone are dropped; a value that is not a string, or converts to
    // null, is handled as empty text.
    if (self.view_ == nullptr) return;
    std::string text;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (jsc_value_is_string(value)) {
      GCharPtr chars(jsc_value_to_string(value));
      if (chars) text = chars.get();
    }
    const char* uri = webkit_web_view_get_uri(self.view_);
    // The one label fills both label fields, and a view with no URI yet reports an empty one.
    self.app_->router().handle_message(text,
                                       WebViewInfo{self.label_, self.label_, uri != nullptr ? uri : ""});
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self_pointer) {
    auto& self = *static_cast<Backend*>(self_pointer);
    WebKitApplicationInfo* info = webkit_application_info_new();
    // Each session gets its own application info, named after the product, released once the
    // session holds it.
    webkit_application_info_set_name(info, self.context_.config.product_name.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&Backend::on_create_web_view), self_pointer);
  }

  // The session drives the window's own view rather than a new one.
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self_pointer) {
    return static_cast<Backend*>(self_pointer)->view_;
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self_pointer) {
    auto& self = *static_cast<Backend*>(self_pointer);
    // A committed load means a new document, so the application learns that this label's document
    // was replaced.
    if (event == WEBKIT_LOAD_COMMITTED) self.app_->document_replaced(self.label_);
  }

  static void on_script_run(GObject* view, GAsyncResult* result, gpointer then_pointer) {
    // Taking the pointer back into a unique_ptr frees the callback after it runs.
    std::unique_ptr<std::function<void()>> then(static_cast<std::function<void()>*>(then_pointer));
    GErrorOut error;
    // The result is discarded and any error only collected, so the callback runs whether the
    // script succeeded or failed.
    GObjectPtr<JSCValue> value(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, error.out()));
    (*then)();
  }

  static void on_view_close(WebKitWebView*, gpointer self_pointer) {
    auto& self = *static_cast<Backend*>(self_pointer);
    // Closing the view destroys the window, which leads to on_window_destroyed and the end of the
    // loop.
    if (self.window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(self.window_));
  }

  static void on_window_destroyed(GtkWidget*, gpointer self_pointer) {
    auto& self = *static_cast<Backend*>(self_pointer);
    // The pointers are cleared before the loop quits, so anything still arriving sees no view and
    // returns early.
    self.view_ = nullptr;
    self.window_ = nullptr;
    self.services_.set_parent(nullptr);
    gtk_main_quit();
  }

  Context context_;
  std::string label_;
  NativeServices services_;
  std::optional<Application> app_;
  // Holds its own reference; the page scheme and, under automation, the session signal are
  // attached to it.
  GObjectPtr<WebKitWebContext> web_context_;
  GtkWindow* window_ = nullptr;    // owned by GTK's list of toplevels until destroyed
  WebKitWebView* view_ = nullptr;  // owned by the window
  // Guards queue_ alone, the one member touched off the UI thread.
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace
}  // namespace gtk

Status build_and_run(AppBuilder builder, Context context) {
  // Once running it lives until the process ends: run() never returns, and workers may still post to it.
  auto backend = std::make_unique<gtk::Backend>();
  // A failed build returns its error with the backend still owned, so it is destroyed here.
  if (auto built = backend->build(std::move(builder), std::move(context)); !built.ok()) {
    return built;
  }
  // Released before running, so the backend is never destroyed while workers may still post to it.
  backend.release()->run();
}

}  // namespace tosukaya::shell
