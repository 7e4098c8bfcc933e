// The arguments of a page call as the shell hands them to a command.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace tosukaya::shell {

// A parsed JSON value, or raw bytes.
using CallPayload = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

}  // namespace tosukaya::shell
