// Reading the members of a shell call's argument object.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "shell/page_call.hpp"
#include "util/result.hpp"

namespace tosukaya::shell {

// The call's argument value, read in place (arguments may be large, and copying them recurses): the
// parsed payload, or an empty object for a bytes payload. Lives as long as the call.
const nlohmann::json& call_arguments(const PageCall& call);

// Each gives the member's value, or the argument error text for `command` ("invalid args ...").
Result<std::string> required_string(const nlohmann::json& args, std::string_view command, const char* key);
Result<std::optional<std::string>> optional_string(const nlohmann::json& args, std::string_view command,
                                                   const char* key);
Result<std::uint64_t> required_id(const nlohmann::json& args, std::string_view command, const char* key);
// A missing or null member gives an empty object.
Result<nlohmann::json> optional_object(const nlohmann::json& args, std::string_view command, const char* key);
// A missing member gives `fallback`.
Result<bool> optional_bool(const nlohmann::json& args, std::string_view command, const char* key,
                           bool fallback);

// The error text of the first failed result among `results`, or null when all succeeded.
template <class... Results>
const std::string* first_error(const Results&... results) {
  const std::string* error = nullptr;
  ((error = error == nullptr && !results.ok() ? &results.error() : error), ...);
  return error;
}

}  // namespace tosukaya::shell
