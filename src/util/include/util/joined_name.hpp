// Names joined from other names at compile time, so that each part is spelled once and the whole
// can still stand in constant lists.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace tosukaya {
namespace detail {

template <const std::string_view&... Parts>
struct JoinedChars {
  static constexpr auto chars = [] {
    std::array<char, (Parts.size() + ... + 0)> out{};
    std::size_t at = 0;
    for (std::string_view part : {Parts...}) {
      for (char c : part) out[at++] = c;
    }
    return out;
  }();
};

}  // namespace detail

// The parts one after another; each part must be a constant with static storage.
template <const std::string_view&... Parts>
inline constexpr std::string_view joined_name{detail::JoinedChars<Parts...>::chars.data(),
                                              detail::JoinedChars<Parts...>::chars.size()};

}  // namespace tosukaya
