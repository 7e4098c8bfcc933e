// The shell's own name, from which its version query command and that command's permissions are named.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace tosukaya::access {

inline constexpr std::string_view kShellName = "lantern";

namespace detail {
inline constexpr std::string_view kVersionSuffix = "_version";

// Joined at compile time so that the command can stand in constant command lists.
inline constexpr auto kShellVersionCommandChars = [] {
  std::array<char, kShellName.size() + kVersionSuffix.size()> chars{};
  std::size_t at = 0;
  for (char c : kShellName) chars[at++] = c;
  for (char c : kVersionSuffix) chars[at++] = c;
  return chars;
}();
}  // namespace detail

// The app module's query of the shell's version: "lantern_version".
inline constexpr std::string_view kShellVersionCommand{detail::kShellVersionCommandChars.data(),
                                                       detail::kShellVersionCommandChars.size()};

}  // namespace tosukaya::access
