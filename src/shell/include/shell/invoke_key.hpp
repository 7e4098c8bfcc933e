// The run's invoke key: proof that a page call comes from the bridge script of the top frame.
#pragma once

#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tosukaya::shell {

// 32 random bytes from the kernel, as 64 lower-case hex digits; new every run.
Result<std::string> make_invoke_key();

// Byte-for-byte equality in time that does not depend on where the texts differ.
bool invoke_keys_equal(std::string_view expected, std::string_view given);

}  // namespace tosukaya::shell
