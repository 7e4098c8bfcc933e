// Page files as plain bytes in a map, for tests of request serving: exact, case-sensitive keys like
// the embedded table, without the compression.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/page_file_table.hpp"

namespace tosukaya::test {

class MapPageFiles final : public PageFileTable {
 public:
  explicit MapPageFiles(std::map<std::string, std::string, std::less<>> files) : files_(std::move(files)) {}

  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
    const auto it = files_.find(key);
    if (it == files_.end()) return std::nullopt;
    return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
  }
  // In key order; the "stored" bytes are the plain ones.
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list() const override {
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> all;
    for (const auto& [key, content] : files_) {
      all.emplace_back(key, std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
    }
    return all;
  }
  std::vector<std::string> digests(std::string_view) const override { return {}; }

 private:
  std::map<std::string, std::string, std::less<>> files_;
};

}  // namespace tosukaya::test
