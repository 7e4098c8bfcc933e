// The compact JSON writer for the records sent to the page.
#pragma once

#include <string>
#include <string_view>

namespace tosukaya {

// Appends `text` as a JSON string. Bytes from 0x80 up pass unchanged, so the text must already be
// valid UTF-8; only '"', '\\' and bytes below 0x20 are escaped.
void append_json_string(std::string& out, std::string_view text);

}  // namespace tosukaya
