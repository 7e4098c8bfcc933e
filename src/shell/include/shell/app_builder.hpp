// Collects what an application is made of before the platform backend builds and runs it.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "shell/context.hpp"
#include "shell/access_check.hpp"
#include "shell/page_call.hpp"
#include "shell/plugin.hpp"

namespace tosukaya::shell {

// Makes the access check from the context that the shell keeps for the whole run, so that the check
// may refer to the permission data inside it.
using AccessCheckMaker = std::function<std::shared_ptr<const AccessCheck>(const Context&)>;

class AppBuilder {
 public:
  // The shell's defaults: no plug-ins, a command handler that declines every call, and an access
  // check that refuses every call until one is set.
  AppBuilder();

  void register_plugin(std::unique_ptr<Plugin> plugin) { plugins_.push_back(std::move(plugin)); }
  // The previous handler is destroyed.
  void set_command_handler(CommandHandler handler) { handler_ = std::move(handler); }
  void set_access_check(AccessCheckMaker make) { make_access_ = std::move(make); }

  std::vector<std::unique_ptr<Plugin>> take_plugins() { return std::move(plugins_); }
  CommandHandler take_command_handler() { return std::move(handler_); }
  std::shared_ptr<const AccessCheck> make_access_check(const Context& context) const {
    return make_access_(context);
  }

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandHandler handler_;
  AccessCheckMaker make_access_;
};

}  // namespace tosukaya::shell
