// The handling of one page call.
#include "shell/call_router.hpp"

#include <cstdio>
#include <exception>

#include "access/call_access.hpp"
#include "shell/bridge_script.hpp"
#include "shell/core_plugins.hpp"
#include "shell/invoke_key.hpp"
#include "shell/page_message.hpp"
#include "shell/script_json.hpp"

namespace tosukaya::shell {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";
constexpr std::string_view kNoCommandText = "page call without a command";

void report_to_stderr(std::string_view line) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

std::string not_found(std::string_view name) {
  return script_json_string("Command " + std::string(name) + " not found");
}

}  // namespace

CallOrigin origin_of(std::string_view url) {
  // The origin must match whole: "lantern://localhost.example/" or "lantern://localhostx" is not ours.
  if (url.starts_with(kPageOrigin)) {
    const auto rest = url.substr(kPageOrigin.size());
    if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#') {
      return CallOrigin{CallOrigin::Kind::Local, {}};
    }
  }
  return CallOrigin{CallOrigin::Kind::Remote, std::string(url)};
}

CallRouter::CallRouter(RouterParts parts, PageHost& host, PlatformServices& platform, EventHub& events,
                       TaskRuntime& runtime, Report report)
    : invoke_key_(std::move(parts.invoke_key)),
      app_(std::move(parts.app)),
      access_(std::move(parts.access)),
      handler_(std::move(parts.handler)),
      host_(host),
      platform_(platform),
      events_(events),
      runtime_(runtime),
      report_(report ? std::move(report) : Report(report_to_stderr)) {
  plugins_.push_back(make_app_module());
  plugins_.push_back(make_event_module());
  for (auto& plugin : parts.plugins) plugins_.push_back(std::move(plugin));
}

Responder::AnswerFn CallRouter::answer_fn(const std::string& webview_label, std::uint64_t callback,
                                          std::uint64_t error) {
  // Answers may come from any thread; they reach the page through the UI thread in posting order.
  PageHost* host = &host_;
  return [host, webview_label, callback, error](bool ok, std::string json_text) {
    host->post_to_ui([host, webview_label, script = answer_script(callback, error, ok, json_text)]() mutable {
      host->evaluate_script(webview_label, std::move(script));
    });
  };
}

void CallRouter::handle_message(std::string_view text, const WebViewInfo& view) noexcept {
  // Runs inside the web view's signal handler, which an exception must not cross.
  try {
    receive(text, view);
  } catch (const std::exception& stop) {
    report_(std::string(access::kShellName) + ": a page call failed: " + stop.what());
  } catch (...) {
    report_(std::string(access::kShellName) + ": a page call failed");
  }
}

void CallRouter::receive(std::string_view text, const WebViewInfo& view) {
  const CallOrigin origin = origin_of(view.url);
  auto reading = read_page_message(text);
  // The key first: nothing of a message without this run's key is looked at further, let alone answered.
  if (reading.problem == MessageProblem::NotAnObject) {
    report_(std::string(access::kShellName) +
            ": dropped a page message that is not a JSON object, so it carries no invoke key");
    return;
  }
  if (!reading.key || !invoke_keys_equal(invoke_key_, *reading.key)) {
    report_(std::string(access::kShellName) + ": dropped a page call that does not carry this run's invoke key");
    return;
  }
  if (!reading.message) {
    report_(std::string(access::kShellName) + ": dropped a page call that names no callbacks to answer it with");
    return;
  }
  PageMessage& message = *reading.message;
  const auto answer = answer_fn(view.webview_label, message.callback, message.error);
  if (!message.has_cmd) {
    answer(false, script_json_string(kNoCommandText));
    return;
  }

  // Then the access check, whatever the arguments; only then may the arguments be refused.
  const CallSubject subject{message.cmd, view.window_label, view.webview_label, origin};
  if (!access_->allows(subject)) {
    answer(false, script_json_string(access::refusal_text(message.cmd)));
    return;
  }
  if (message.too_deep) {
    answer(false, script_json_string(kTooDeepText));
    return;
  }
  if (message.out_of_range) {
    answer(false, script_json_string(kOutOfRangeText));
    return;
  }

  PageCall call{std::move(message.cmd),
                CallPayload(std::move(message.payload)),
                {},
                WebViewRef{view.window_label, view.webview_label, view.url, origin},
                AppHandle(&events_, &runtime_),
                Responder(answer)};
  route(std::move(call), answer);
}

void CallRouter::route(PageCall call, const Responder::AnswerFn& answer) {
  const std::string_view command = call.command;
  if (!command.starts_with(kPluginPrefix)) {
    const std::string name = call.command;
    if (!handler_(std::move(call))) answer(false, not_found(name));
    return;
  }
  const auto rest = command.substr(kPluginPrefix.size());
  const auto bar = rest.find('|');
  if (bar == std::string_view::npos) {
    answer(false, not_found(command));
    return;
  }
  const std::string module(rest.substr(0, bar));
  const std::string name(rest.substr(bar + 1));
  PluginEnv env{app_, events_, platform_, *access_};
  for (auto& plugin : plugins_) {
    if (plugin->name() == module) {
      if (!plugin->handle(name, call, env)) answer(false, not_found(name));
      return;
    }
  }
  // The modules that only the permission tables know (window, webview, menu, tray, image, path,
  // resources) have no commands here: a call that passed the check into one finds none.
  answer(false, not_found(name));
}

}  // namespace tosukaya::shell
