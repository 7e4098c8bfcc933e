// The page files the shell serves: keyed by their path below the page root, stored compressed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tosukaya {

class PageFileTable {
 public:
  virtual ~PageFileTable() = default;
  // Keys start with "/" and are case-sensitive. Gives the plain bytes, newly decompressed, or none.
  virtual std::optional<std::vector<std::uint8_t>> get(std::string_view key) const = 0;
  // Every key with its stored (compressed) bytes, in table order.
  virtual std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list() const = 0;
  // The script digests for a page: the one that applies to every page, then the page's own (none).
  virtual std::vector<std::string> digests(std::string_view page_key) const = 0;
};

}  // namespace tosukaya
