// The text of a libheif error as the user sees it: "<CodeName>(<SubcodeName>) <message>".
#pragma once

#include <string>
#include <string_view>

namespace tosukaya {

// The name of a heif_error_code number; "Unknown" for numbers libheif does not define.
std::string_view heif_error_code_name(int code);

// The name of a heif_suberror_code number; "Unknown" for numbers libheif does not define.
std::string_view heif_suberror_name(int subcode);

// "<CodeName>(<SubcodeName>) <message>"; the message is left out (but not the blank before it) when it
// is null or not valid UTF-8.
std::string heif_error_text(int code, int subcode, const char* message);

}  // namespace tosukaya
