// The hash of a page-file key; the build-time embedding tool picks a seed under which it is
// collision-free over the table's keys, so a lookup hashes once and compares one entry.
#pragma once

#include <cstdint>
#include <string_view>

namespace tosukaya {

constexpr std::uint64_t page_key_hash(std::string_view key, std::uint64_t seed) {
  std::uint64_t h = 0xcbf29ce484222325ull ^ (seed * 0x9e3779b97f4a7c15ull);  // FNV-1a, seeded
  for (char c : key) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  // FNV's low bits are weak; the table index is taken modulo a small number, so mix them in.
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

}  // namespace tosukaya
