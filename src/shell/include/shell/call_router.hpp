// The handling of one page call: invoke key, access check, then a module, a plug-in or the command handler.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "access/shell_name.hpp"
#include "shell/access_check.hpp"
#include "shell/event_hub.hpp"
#include "shell/page_call.hpp"
#include "shell/page_host.hpp"
#include "shell/platform_services.hpp"
#include "shell/plugin.hpp"
#include "shell/task_runtime.hpp"
#include "util/joined_name.hpp"

namespace tosukaya::shell {

// The shell's own origin for embedded pages: "lantern://localhost".
inline constexpr std::string_view kPageScheme = access::kShellName;
namespace detail {
inline constexpr std::string_view kPageAuthority = "://localhost";
}  // namespace detail
inline constexpr std::string_view kPageOrigin = joined_name<kPageScheme, detail::kPageAuthority>;

// Local for a URL of the shell's own origin, remote (with the URL) for anything else.
CallOrigin origin_of(std::string_view url);

struct WebViewInfo {
  std::string window_label;
  std::string webview_label;
  std::string url;  // what the web view shows now
};

struct RouterParts {
  std::string invoke_key;
  AppInfo app;
  std::shared_ptr<const AccessCheck> access;
  std::vector<std::unique_ptr<Plugin>> plugins;  // beside the shell's own app and event modules
  CommandHandler handler;
};

class CallRouter {
 public:
  // Where the lines about dropped calls go; standard error unless a test says otherwise.
  using Report = std::function<void(std::string_view line)>;

  CallRouter(RouterParts parts, PageHost& host, PlatformServices& platform, EventHub& events,
             TaskRuntime& runtime, Report report = {});

  // UI thread. One message as the bridge script posted it. Never throws. A message that carries the
  // run's key and the ids of its callbacks gets exactly one answer; any other gets none, and one line
  // on the report that says why.
  void handle_message(std::string_view text, const WebViewInfo& view) noexcept;

  const std::vector<std::unique_ptr<Plugin>>& plugins() const { return plugins_; }

 private:
  void receive(std::string_view text, const WebViewInfo& view);
  Responder::AnswerFn answer_fn(const std::string& webview_label, std::uint64_t callback,
                                std::uint64_t error);
  void route(PageCall call, const Responder::AnswerFn& answer);

  std::string invoke_key_;
  AppInfo app_;
  std::shared_ptr<const AccessCheck> access_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandHandler handler_;
  PageHost& host_;
  PlatformServices& platform_;
  EventHub& events_;
  TaskRuntime& runtime_;
  Report report_;
};

}  // namespace tosukaya::shell
