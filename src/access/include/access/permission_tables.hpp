// The twelve permission tables of the shell's modules and of its dialog and opener plug-ins.
#pragma once

#include "access/permission_table.hpp"

namespace tosukaya::access {

// Built from constants; each table complete, its permissions inserted in ascending identifier order,
// the tables inserted in ascending module key order.
PermissionTableSet build_permission_tables();

}  // namespace tosukaya::access
