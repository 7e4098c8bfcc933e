// Serving the embedded page files: request path to file, with the fallbacks to the document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/page_file_table.hpp"

namespace tosukaya::shell {

struct PageResponse {
  std::vector<std::uint8_t> body;
  std::string mime_type;
};

// `request_path` is the path part of the URL as the web view sent it (percent escapes not yet
// decoded). Gives the file, or the document "index.html" after the fallbacks; none only when the
// table has no document either.
std::optional<PageResponse> serve_page_request(const PageFileTable& files, std::string_view request_path);

}  // namespace tosukaya::shell
