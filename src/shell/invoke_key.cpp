// The run's invoke key.
#include "shell/invoke_key.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace tosukaya::shell {

// Loops because getrandom may fill fewer bytes than asked or be interrupted: EINTR retries, and
// any other failure returns its strerror text.
Result<std::string> make_invoke_key() {
  std::array<unsigned char, 32> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return make_error(std::string("getrandom failed: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  constexpr std::string_view hex = "0123456789abcdef";
  std::string key;
  key.reserve(bytes.size() * 2);
  for (const unsigned char b : bytes) {
    // High nibble first, so byte 0x3A becomes "3a"; 32 bytes give 64 characters.
    key += hex[b >> 4];
    key += hex[b & 0xF];
  }
  return key;
}

// Different lengths return false at once; otherwise every byte pair is XORed into one accumulator,
// so the loop always runs the full length.
bool invoke_keys_equal(std::string_view expected, std::string_view given) {
  if (expected.size() != given.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    difference |= static_cast<unsigned char>(expected[i] ^ given[i]);
  }
  return difference == 0;
}

}  // namespace tosukaya::shell
