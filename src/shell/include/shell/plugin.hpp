// A shell module or plug-in that the page reaches as "plugin:<name>|<command>".
#pragma once

#include <string>
#include <string_view>

#include "shell/access_check.hpp"
#include "shell/event_hub.hpp"
#include "shell/page_call.hpp"
#include "shell/platform_services.hpp"

namespace tosukaya::shell {

struct AppInfo {
  std::string name;
  std::string version;
  std::string identifier;
};

// What a plug-in may use while it handles a call (UI thread).
struct PluginEnv {
  const AppInfo& app;
  EventHub& events;
  PlatformServices& platform;
  const AccessCheck& access;
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // Script injected into the top frame at document start, after the bridge; empty for none.
  virtual std::string page_script() const { return {}; }
  // UI thread. Takes `call` (command = the name after "|") and sees to its answer, or gives false
  // when it has no such command, leaving the call untouched.
  virtual bool handle(std::string_view command, PageCall& call, PluginEnv& env) = 0;
};

// The argument error text of a shell call, in the form the page's own command uses.
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view message);

}  // namespace tosukaya::shell
