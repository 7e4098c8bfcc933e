// The one JSON writer for text that enters page script: safe inside <script>, never throws.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tosukaya::shell {

// A JSON string literal holding `text`. Escapes '"', '\', control characters, U+2028, U+2029
// and '<' (so "</script>" cannot close anything); invalid UTF-8 becomes U+FFFD.
std::string script_json_string(std::string_view text);

// A compact JSON text of `value`, every string (keys included) written as script_json_string does.
std::string script_json(const nlohmann::json& value);

}  // namespace tosukaya::shell
