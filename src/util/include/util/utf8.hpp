// Reading one UTF-8 sequence: the one place that knows what valid UTF-8 is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tosukaya {

struct Utf8Sequence {
  // Valid: the sequence's length. Invalid: the length of its longest valid prefix, 0 when the lead
  // byte cannot start a sequence at all.
  std::size_t length = 0;
  bool valid = false;
  std::uint32_t code_point = 0;  // set when valid
};

// The sequence starting at `bytes[at]` (at < bytes.size()). Overlong forms, surrogates and values
// above U+10FFFF are invalid.
inline Utf8Sequence read_utf8_sequence(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(at);
  if (lead < 0x80) {
    return {1, true, lead};
  }
  std::size_t need = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  std::uint32_t code_point = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1, code_point = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2, code_point = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3, code_point = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {0, false, 0};
  }
  std::size_t length = 1;
  for (std::size_t k = 1; k <= need; ++k) {
    if (at + k >= bytes.size()) {
      return {length, false, 0};
    }
    const std::uint8_t next = byte(at + k);
    if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) {
      return {length, false, 0};
    }
    code_point = (code_point << 6) | (next & 0x3Fu);
    ++length;
  }
  return {length, true, code_point};
}

}  // namespace tosukaya
