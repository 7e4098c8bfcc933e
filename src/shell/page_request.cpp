// Request path → embedded page file. Only exact keys of the table are ever served, so no request
// path, whatever its escapes or dot segments, can reach the file system.
#include "shell/page_request.hpp"

#include <array>
#include <utility>

namespace tosukaya::shell {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An escape that is not "%" + two hex digits stays as it is written.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// "/" + the path's parts joined by "/": empty parts and "." are not parts; ".." is kept as a part
// like any other name (it names no table key).
std::string key_of(std::string_view path) {
  std::string key;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      key += '/';
      key += part;
    }
    start = end + 1;
  }
  return key;
}

std::string_view mime_type_of(std::string_view key) {
  const std::size_t slash = key.rfind('/');
  const std::size_t dot = key.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string ext;
  for (char c : key.substr(dot + 1)) ext += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> types = {{
      {"html", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"ico", "image/vnd.microsoft.icon"},
      {"json", "application/json"},
      {"woff2", "font/woff2"},
      {"wasm", "application/wasm"},
      {"txt", "text/plain"},
  }};
  for (const auto& [extension, type] : types) {
    if (ext == extension) return type;
  }
  return "application/octet-stream";
}

std::optional<PageResponse> respond(const PageFileTable& files, const std::string& key) {
  auto body = files.get(key);
  if (!body) return std::nullopt;
  return PageResponse{std::move(body).value(), std::string(mime_type_of(key))};
}

}  // namespace

std::optional<PageResponse> serve_page_request(const PageFileTable& files, std::string_view request_path) {
  std::string_view path = request_path;
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = percent_decode(path);
  std::string_view rest = decoded;
  if (rest.starts_with('/')) rest.remove_prefix(1);

  const std::string document = "/index.html";
  std::string key = key_of(rest);
  if (key.empty()) return respond(files, document);

  for (const std::string& candidate : {key, key + ".html", key + "/index.html", document}) {
    if (auto response = respond(files, candidate)) return response;
  }
  return std::nullopt;
}

}  // namespace tosukaya::shell
