// Fuzzes the page-file request paths: whatever the path, only files of the table are ever served.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "shell/page_request.hpp"
#include "support/map_page_files.hpp"

namespace {

// Plain files: the fuzzer is after the path rules, not brotli.
const tosukaya::test::MapPageFiles& files() {
  static const tosukaya::test::MapPageFiles table({{"/index.html", "document"},
                                                   {"/assets/index-abcdefgh.js", "script"},
                                                   {"/assets/index-abcdefgh.css", "style sheet"},
                                                   {"/favicon.svg", "icon"},
                                                   {"/logo.svg", "logo"},
                                                   {"/docs/index.html", "docs"},
                                                   {"/about.html", "about"}});
  return table;
}

bool holds_content(const std::vector<std::uint8_t>& body) {
  for (const auto& [key, bytes] : files().list()) {
    if (std::equal(bytes.begin(), bytes.end(), body.begin(), body.end())) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const auto response = tosukaya::shell::serve_page_request(files(), path);
  // The table holds the document, so every request is answered, and only ever with a table file.
  tosukaya::fuzz::check(response.has_value(), "a request went unanswered although the document exists");
  tosukaya::fuzz::check(holds_content(response->body), "served bytes that are not a table file");
  tosukaya::fuzz::check(!response->mime_type.empty(), "no MIME type");
  return 0;
}
