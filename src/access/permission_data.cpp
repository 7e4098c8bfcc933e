// Building the page's permission data from the fixed tables and the main window's grant.
#include "access/permission_data.hpp"

#include <string_view>

#include "access/permission_tables.hpp"
#include "access/window_grant.hpp"

namespace tosukaya::access {

PermissionData build_permission_data() {
  PermissionData data;
  data.tables = build_permission_tables();
  constexpr std::string_view kAppCommands[] = {kConvertCommand};
  data.access = resolve_grant(data.tables, main_window_grant(), kAppCommands);
  return data;
}

}  // namespace tosukaya::access
