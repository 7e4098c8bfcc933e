// The grant of permission groups to the page of a window, and its resolution into ResolvedAccess.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "access/permission_table.hpp"
#include "access/resolved_access.hpp"

namespace tosukaya::access {

struct WindowGrant {
  std::vector<std::string> window_patterns{};
  std::vector<std::string> webview_patterns{};
  std::vector<std::string> remote_urls{};  // empty: local pages only
  std::vector<std::string> groups{};       // "<module key>:<group identifier>", e.g. "dialog:default"
};

// The program's own command, which the page calls by its bare name.
inline constexpr std::string_view kConvertCommand = "convert_heic_to_jpg";

// What the page of the window "main" is given.
WindowGrant main_window_grant();

// "plugin:" + module key without a leading "core:" + "|" + command.
std::string page_call_key(std::string_view module_key, std::string_view command);

// Follows the granted groups down to their permissions and gives every command reached one rule per
// reach; scope-only permissions feed the global scope of their module. The application commands get
// one rule each and are put under the check. A grant naming a missing table, group or permission, or
// holding a pattern that does not compile, is a broken constant and stops the program.
ResolvedAccess resolve_grant(const PermissionTableSet& tables, const WindowGrant& grant,
                             std::span<const std::string_view> app_commands);

}  // namespace tosukaya::access
