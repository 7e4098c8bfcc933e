// The shell's own modules "app" and "event", present in every application.
#pragma once

#include <memory>
#include <string_view>

#include "access/shell_name.hpp"
#include "shell/plugin.hpp"

namespace tosukaya::shell {

// The shell's own version; the app module answers it to access::kShellVersionCommand ("lantern_version").
inline constexpr std::string_view kShellVersion = "1.0.0";

std::unique_ptr<Plugin> make_app_module();
std::unique_ptr<Plugin> make_event_module();

}  // namespace tosukaya::shell
