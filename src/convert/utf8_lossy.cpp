// Checking and repairing UTF-8 in texts that come from C libraries and the system.
#include "convert/utf8_lossy.hpp"

#include <cstddef>

#include "util/utf8.hpp"

namespace tosukaya {

// Returns true for an empty view, and stops at the first sequence that read_utf8_sequence rejects.
bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const Utf8Sequence sequence = read_utf8_sequence(bytes, at);
    if (!sequence.valid) {
      return false;
    }
    at += sequence.length;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  // Only a lower bound: one invalid byte becomes the three-byte replacement character.
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const Utf8Sequence sequence = read_utf8_sequence(bytes, at);
    if (sequence.valid) {
      out.append(bytes.substr(at, sequence.length));
      at += sequence.length;
    } else {
      out.append("\xEF\xBF\xBD");
      // Stepping at least one byte keeps the loop moving when an invalid read reports no length.
      at += sequence.length == 0 ? 1 : sequence.length;
    }
  }
  return out;
}

}  // namespace tosukaya
