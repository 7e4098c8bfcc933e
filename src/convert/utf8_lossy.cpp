// Checking and repairing UTF-8 in texts that come from C libraries and the system.
#include "convert/utf8_lossy.hpp"

#include <cstddef>
#include <cstdint>

namespace tosukaya {
namespace {

// Length of the longest valid prefix of a sequence starting at `at` (0 when the lead byte itself is
// invalid), and whether the whole sequence is valid.
struct SequenceCheck {
  std::size_t valid_length = 0;
  bool complete = false;
};

SequenceCheck check_sequence(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(at);
  if (lead < 0x80) {
    return {1, true};
  }
  std::size_t need = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {0, false};
  }
  std::size_t length = 1;
  for (std::size_t k = 1; k <= need; ++k) {
    if (at + k >= bytes.size()) {
      return {length, false};
    }
    const std::uint8_t next = byte(at + k);
    const std::uint8_t min = k == 1 ? low : 0x80;
    const std::uint8_t max = k == 1 ? high : 0xBF;
    if (next < min || next > max) {
      return {length, false};
    }
    ++length;
  }
  return {length, true};
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const SequenceCheck check = check_sequence(bytes, at);
    if (!check.complete) {
      return false;
    }
    at += check.valid_length;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const SequenceCheck check = check_sequence(bytes, at);
    if (check.complete) {
      out.append(bytes.substr(at, check.valid_length));
      at += check.valid_length;
    } else {
      out.append("\xEF\xBF\xBD");
      at += check.valid_length == 0 ? 1 : check.valid_length;
    }
  }
  return out;
}

}  // namespace tosukaya
