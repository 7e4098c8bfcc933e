// The compact JSON writer for the records sent to the page.
#pragma once

#include <string>
#include <string_view>

#include "convert/records.hpp"

namespace tosukaya {

// Compact JSON texts of the progress event's payload and of the batch's answer. Never throw.
std::string write_conversion_progress(const ConversionProgress& progress);
std::string write_conversion_result(const ConversionResult& result);

// Appends `text` as a JSON string. Bytes from 0x80 up pass unchanged, so the text must already be
// valid UTF-8; only '"', '\\' and bytes below 0x20 are escaped.
void append_json_string(std::string& out, std::string_view text);

}  // namespace tosukaya
