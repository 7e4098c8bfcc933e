// The shell's own modules "app" and "event", present in every application.
#pragma once

#include <memory>
#include <string_view>

#include "shell/plugin.hpp"

namespace tosukaya::shell {

// The shell's own name and version; the app module answers the version to "lantern_version".
inline constexpr std::string_view kShellName = "lantern";
inline constexpr std::string_view kShellVersion = "1.0.0";

std::unique_ptr<Plugin> make_app_module();
std::unique_ptr<Plugin> make_event_module();

}  // namespace tosukaya::shell
