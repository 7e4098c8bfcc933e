// What a fuzz target asserts: a broken promise stops the run with a message, even in release builds.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tosukaya::fuzz {

inline void check(bool condition, std::string_view what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
  }
}

inline bool starts_with_any(std::string_view text, std::initializer_list<std::string_view> prefixes) {
  for (std::string_view prefix : prefixes) {
    if (text.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace tosukaya::fuzz
