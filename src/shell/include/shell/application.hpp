// The platform-neutral core of a running application, which a platform backend builds and feeds.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shell/app_builder.hpp"
#include "shell/call_router.hpp"
#include "shell/event_hub.hpp"
#include "shell/task_runtime.hpp"

namespace tosukaya::shell {

class Application {
 public:
  // Workers of the task runtime: a batch takes one, so a few are plenty.
  static constexpr std::size_t kWorkerCount = 4;

  // `context` is the one the backend keeps for the whole run.
  Application(AppBuilder builder, const Context& context, std::string invoke_key, PageHost& host,
              PlatformServices& platform);

  CallRouter& router() { return router_; }
  AppHandle handle() { return AppHandle(&events_, &runtime_); }
  // UI thread. The web view has committed a new document: what the old one registered goes.
  void document_replaced(std::string_view webview_label) { events_.forget_webview(webview_label); }
  // The bridge, then each plug-in's page script: injected into the top frame at document start.
  std::vector<std::string> page_scripts() const;

 private:
  std::string invoke_key_;
  EventHub events_;
  TaskRuntime runtime_;
  CallRouter router_;
};

}  // namespace tosukaya::shell
