// The platform-neutral core of a running application.
#include "shell/application.hpp"

#include "shell/bridge_script.hpp"

namespace tosukaya::shell {
namespace {

// Moves the plug-ins and command handler out of builder, so the builder is spent afterwards; the
// access check is built for this context.
RouterParts router_parts(AppBuilder& builder, const Context& context, const std::string& invoke_key) {
  RouterParts parts;
  parts.invoke_key = invoke_key;
  parts.app = AppInfo{context.config.product_name, context.config.version, context.config.identifier};
  parts.access = builder.make_access_check(context);
  parts.plugins = builder.take_plugins();
  parts.handler = builder.take_command_handler();
  return parts;
}

}  // namespace

// router_parts reads invoke_key_, not the moved-from parameter, so invoke_key_ must be declared
// before router_ for the key to be set when it is read.
Application::Application(AppBuilder builder, const Context& context, std::string invoke_key, PageHost& host,
                         PlatformServices& platform)
    : invoke_key_(std::move(invoke_key)),
      events_(host),
      runtime_(kWorkerCount),
      router_(router_parts(builder, context, invoke_key_), host, platform, events_, runtime_) {}

std::vector<std::string> Application::page_scripts() const {
  // The bridge script comes first, so window.__LANTERN__ exists before any plug-in script runs;
  // plug-ins whose script is empty add nothing.
  std::vector<std::string> scripts{page_call_script(invoke_key_)};
  for (const auto& plugin : router_.plugins()) {
    if (auto script = plugin->page_script(); !script.empty()) scripts.push_back(std::move(script));
  }
  return scripts;
}

}  // namespace tosukaya::shell
