// The rule for event names shared by emitting and listening.
#pragma once

#include <string_view>

namespace tosukaya::shell {

// Non-empty, and only ASCII letters, digits, '-', '/', ':' and '_'.
bool is_valid_event_name(std::string_view name);

inline constexpr std::string_view kInvalidEventNameText =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

}  // namespace tosukaya::shell
