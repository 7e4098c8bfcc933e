// The page's permission data carried by the application context: the tables and what they resolve to.
#pragma once

#include "access/permission_table.hpp"
#include "access/resolved_access.hpp"

namespace tosukaya::access {

struct PermissionData {
  PermissionTableSet tables;
  ResolvedAccess access;
};

// The twelve tables, and the grant of window "main" resolved against them with the program's command.
// Called once while the context is built; a broken constant stops the program (tosukaya::fatal).
PermissionData build_permission_data();

}  // namespace tosukaya::access
