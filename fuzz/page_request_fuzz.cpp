// Fuzzes the page-file request paths: whatever the path, only files of the table are ever served.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/page_file_table.hpp"
#include "fuzz_check.hpp"
#include "shell/page_request.hpp"

namespace {

// A table of plain (uncompressed) files: the fuzzer is after the path rules, not brotli.
class PlainPageFiles final : public tosukaya::PageFileTable {
 public:
  PlainPageFiles() {
    for (const char* key : {"/index.html", "/assets/index-abcdefgh.js", "/assets/index-abcdefgh.css",
                            "/favicon.svg", "/logo.svg", "/docs/index.html", "/about.html"}) {
      files_.emplace(key, std::vector<std::uint8_t>(key, key + std::string_view(key).size()));
    }
  }
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
    auto it = files_.find(std::string(key));
    if (it == files_.end()) return std::nullopt;
    return it->second;
  }
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list() const override {
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> all;
    for (const auto& [key, bytes] : files_) all.emplace_back(key, bytes);
    return all;
  }
  std::vector<std::string> digests(std::string_view) const override { return {}; }

  bool holds_content(const std::vector<std::uint8_t>& body) const {
    for (const auto& [key, bytes] : files_) {
      if (bytes == body) return true;
    }
    return false;
  }

 private:
  std::map<std::string, std::vector<std::uint8_t>> files_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const PlainPageFiles files;
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const auto response = tosukaya::shell::serve_page_request(files, path);
  // The table holds the document, so every request is answered, and only ever with a table file.
  tosukaya::fuzz::check(response.has_value(), "a request went unanswered although the document exists");
  tosukaya::fuzz::check(files.holds_content(response->body), "served bytes that are not a table file");
  tosukaya::fuzz::check(!response->mime_type.empty(), "no MIME type");
  return 0;
}
