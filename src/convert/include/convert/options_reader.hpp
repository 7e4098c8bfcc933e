// Reading the command's argument `options` from the parsed JSON value, with the exact error texts.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "convert/records.hpp"
#include "util/result.hpp"

namespace tosukaya {

// One member of a JSON object, in the order the object visits them (ascending byte order of keys).
using JsonMember = std::pair<std::string_view, const nlohmann::json*>;

// Object form or array form; anything else is an invalid type.
Result<ConversionOptions> read_conversion_options(const nlohmann::json& value);

// The object form: unknown keys are passed over; a key seen twice or a field left unset fails.
Result<ConversionOptions> read_options_object(std::span<const JsonMember> members);

// A variant name as a string, or a map with the name as its one key.
Result<OverwriteMode> read_overwrite_mode(const nlohmann::json& value);

// `value` is what came with the name in the map form, none when the name came alone.
Result<OverwriteMode> overwrite_mode_from_name(std::string_view name, const nlohmann::json* value);

// How a reader error names the value it found: "integer `3`", "string \"a\"", "map", ...
std::string describe_json_value(const nlohmann::json& value);

}  // namespace tosukaya
