// The shell's own name, from which its version query command and that command's permissions are named.
#pragma once

#include <string_view>

#include "util/joined_name.hpp"

namespace tosukaya::access {

inline constexpr std::string_view kShellName = "lantern";

namespace detail {
inline constexpr std::string_view kVersionSuffix = "_version";
}  // namespace detail

// The app module's query of the shell's version: "lantern_version".
inline constexpr std::string_view kShellVersionCommand = joined_name<kShellName, detail::kVersionSuffix>;

}  // namespace tosukaya::access
