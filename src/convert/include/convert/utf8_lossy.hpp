// Checking and repairing UTF-8 in texts that come from C libraries and the system.
#pragma once

#include <string>
#include <string_view>

namespace tosukaya {

bool is_valid_utf8(std::string_view bytes);

// The bytes with every invalid sequence replaced by U+FFFD, one replacement per maximal invalid part.
std::string utf8_lossy(std::string_view bytes);

}  // namespace tosukaya
