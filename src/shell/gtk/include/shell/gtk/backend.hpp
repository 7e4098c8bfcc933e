// The GTK 3 + WebKitGTK backend: the main window and its web view, page calls in, scripts out.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_builder.hpp"
#include "shell/application.hpp"
#include "shell/context.hpp"
#include "shell/event_wire.hpp"
#include "shell/gtk/drop_target.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/native_services.hpp"
#include "shell/gtk/ui_queue.hpp"
#include "shell/page_host.hpp"
#include "util/result.hpp"

namespace tosukaya::shell::gtk {

// The native handles of the running window. The window and the view belong to GTK; they are cleared
// when the window is destroyed.
struct NativeWindow {
  GObjectPtr<WebKitWebContext> web_context;
  GtkWindow* window = nullptr;    // owned by GTK's list of toplevels until destroyed
  WebKitWebView* view = nullptr;  // owned by the window
};

class Backend final : public PageHost {
 public:
  Backend() = default;
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;
  ~Backend() override = default;

  void post_to_ui(std::function<void()> work) override { ui_queue_.post(std::move(work)); }
  void evaluate_script(std::string_view webview_label, std::string script) override;
  void evaluate_script_then(std::string_view webview_label, std::string script,
                            std::function<void()> done) override;
  void deliver_event(std::string_view webview_label, std::string_view event,
                     const std::vector<EventListenerRef>& listeners, std::string_view payload_json,
                     std::function<void()> done) override;
  void event_unheard(std::string_view webview_label, std::string_view event) override;

  // Initialises GTK, then makes the application, the web context, the window and its view, and starts
  // loading the window's page.
  Status build(AppBuilder builder, Context context);

  // Runs the main loop; when the window has gone, ends the process without waiting for running tasks.
  [[noreturn]] void run();

 private:
  void make_window(const WindowConfig& config);
  void on_script_message(std::string_view text);
  void on_window_destroyed();

  Context context_;
  std::string label_;
  UiQueue ui_queue_;
  NativeServices services_;
  std::optional<Application> app_;
  NativeWindow native_;
  std::optional<DropTarget> drop_target_;
  EventWires event_wires_;  // of the view's current document
};

}  // namespace tosukaya::shell::gtk
